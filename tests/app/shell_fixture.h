// A small world for the shell's tests: settings, data and log in folders of
// the test's own (the user's real ones are never touched), the shell's
// state and hooks back at their start, and, when asked, the main window with
// its device on the offscreen driver.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "app/app_service_fakes.h"
#include "app/d3d_application.h"
#include "app/frame_tick.h"
#include "app/main_window.h"
#include "app/modal_dialog.h"
#include "app/neighbour_services.h"
#include "app/settings.h"
#include "app/shell_state.h"
#include "files/file_names.h"
#include "olib/log_stream.h"
#include "olib/shell_services.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "platform/window.h"

// SetUp moves the settings store, the window's instance folder and the log into home_ and then
// resets the shell's globals. TearDown closes the device, resets the globals, detaches the stores
// and deletes the folder last. A fixture built on this one must call ShellTest::SetUp before it
// uses home_ and do its own cleaning before ShellTest::TearDown.
class ShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test programs that run side by side apart, and the test's name does
        // the same for the tests of one program.
        home_ = std::filesystem::temp_directory_path() /
                ("h13_shell_" + std::to_string(::getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that was killed may have left a folder of the same name. Removing a folder that
        // does not exist is no error.
        std::filesystem::remove_all(home_);
        std::filesystem::create_directories(home_ / "data");
        ::setenv("XDG_CONFIG_HOME", (home_ / "config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home_ / "data").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (home_ / "cache").c_str(), 1);
        ::unsetenv("HALVORINE_DIALOG_ANSWERS");
        platform::registry::set_store_file(home_ / "config" / "settings.json");
        platform::window::set_instance_folder(home_ / "config");
        log_file_ = home_ / "data" / "test.log";
        orvik::LOG::set_log_file_path(platform::text::utf8_to_utf16(log_file_.string()));
        orvik::LOG::set_debug_output([](std::u16string_view) {});
        InitFileNameTables(u"MorwickWorks\\halvorine_1_trial", u"", true);
        reset_world();
    }

    void TearDown() override {
        // The device and window go first, while the services and the shell's state they were used
        // with are still in place.
        close_device();
        reset_world();
        orvik::LOG::set_debug_output({});
        orvik::LOG::set_log_file_path(u"");
        platform::window::set_instance_folder({});
        platform::registry::set_store_file({});
        std::filesystem::remove_all(home_);
    }

    // The state is process-wide, so it is reset at both ends of a test. The reset also drops hooks
    // whose lambdas hold the fixture. The queue is drained last, when a leftover message can no
    // longer reach a test's services or presenters.
    static void reset_world() {
        shell::ResetShellState();
        test_services::uninstall_all_services();
        shell::SetFrameClock({});
        shell::SetDialogPresenter({});
        shell::SetMessageBoxPresenter({});
        shell::SetPopupPresenter({});
        ProcessSettings() = Settings{};
        PauseInactive = 0;
        FrameTick = {};
        ClientDrawRect = {0, 0, 1280, 720};
        GameViewportRect = {};
        DisplayScale = 1.0;
        DIApplication = CDIApplication{};
        drain();
    }

    // Handles every waiting message.
    static void drain() {
        // Handling a message may post another, which is handled here too, so a handler that always
        // posts again would keep this loop from ending.
        platform::window::message_t m;
        while (platform::window::peek_message(m, true)) platform::window::dispatch_message(m);
    }

    // The main window with its device, as start-up makes them.
    void open_device() {
        // A failed ASSERT leaves only this function, not the test that called it.
        ASSERT_TRUE(shell::D3DApplication::CreateD3D(false));
        window_ = shell::CreateMainWindow();
        ASSERT_TRUE(window_);
        // window_ owns the window. The shell's state and the global hold bare pointers, which
        // close_device clears before it destroys the window.
        shell::Shell().main_window = window_.get();
        MainWindowHandle = window_.get();
        shell::PresentParameters() = shell::ShellPresentParameters(1280, 720, true, false);
        ASSERT_FALSE(platform::gpu::failed(
            shell::D3DApp::SetDevice(&shell::PresentParameters(), platform::gpu::devtype::hal)));
        shell::ComputeScreenScale(shell::Shell());
        shell::Shell().letterbox_ready = true;
        drain();
    }

    // TearDown calls this after tests that opened nothing too, hence the check before Release. The
    // device goes before the window it draws to.
    void close_device() {
        if (shell::GetD3DApplication()) shell::D3DApplication::Release();
        shell::Shell().main_window = nullptr;
        MainWindowHandle = nullptr;
        window_.reset();
    }

    // The log file's text (UTF-16LE after its byte-order mark).
    std::u16string log_text() const {
        std::ifstream in(log_file_, std::ios::binary);
        std::ostringstream ss;
        ss << in.rdbuf();
        const std::string raw = ss.str();
        std::u16string out;
        // Starts at 2 to skip the mark and takes the low byte first, so 6F 00 becomes u'o'. The
        // casts stop bytes from 0x80 up from spreading their sign into the high half. A missing
        // file gives an empty text.
        for (std::size_t i = 2; i + 1 < raw.size(); i += 2)
            out.push_back(static_cast<char16_t>(static_cast<unsigned char>(raw[i]) |
                                                static_cast<unsigned char>(raw[i + 1]) << 8));
        return out;
    }
    std::string log_utf8() const { return platform::text::utf16_to_utf8(log_text()); }

    std::filesystem::path home_;
    std::filesystem::path log_file_;
    std::unique_ptr<platform::window::window_t> window_;
};
