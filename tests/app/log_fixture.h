// Points the log into a temporary file and catches the debugger output.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "olib/log_stream.h"
#include "platform/text.h"

class LogCapture : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name keep runs apart; a file left by an earlier run is removed, so
        // that reading starts from nothing.
        file_ = std::filesystem::temp_directory_path() /
                ("h7_log_" + std::to_string(::getpid()) + "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".log");
        std::filesystem::remove(file_);
        orvik::LOG::set_log_file_path(platform::text::utf8_to_utf16(file_.string()));
        // The callback holds this fixture's address, so TearDown must take it out before the
        // fixture goes.
        orvik::LOG::set_debug_output([this](std::u16string_view s) { debug_ += s; });
        orvik::LOG::set_thread_log_switch(1);
    }
    void TearDown() override {
        // A test may end with the switch off, which would silence the next test on this thread.
        orvik::LOG::set_thread_log_switch(1);
        orvik::LOG::set_debug_output({});
        orvik::LOG::set_log_file_path(u"");
        std::filesystem::remove(file_);
    }
    std::string raw_file() const {
        std::ifstream in(file_, std::ios::binary);
        std::ostringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // The file's text after its byte-order mark (which must be there).
    std::u16string file_text() const {
        const std::string raw = raw_file();
        if (raw.empty()) return {};
        EXPECT_EQ(raw.substr(0, 2), std::string("\xFF\xFE", 2));
        std::u16string out;
        // Each pair of bytes is one UTF-16 unit, low byte first: E9 00 gives 0x00E9. The unsigned
        // casts keep bytes above 0x7F from being sign-extended.
        for (std::size_t i = 2; i + 1 < raw.size(); i += 2)
            out.push_back(static_cast<char16_t>(static_cast<unsigned char>(raw[i]) | static_cast<unsigned char>(raw[i + 1]) << 8));
        return out;
    }
    std::filesystem::path file_;
    std::u16string debug_;
};
