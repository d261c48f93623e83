// Watches the log for a test: the debugger output is caught line by line
// and no log file is written. Restores stderr when it goes.
#pragma once

#include <string>
#include <vector>

#include "olib/log_stream.h"
#include "platform/text.h"

namespace files_test {

class log_lines_t {
public:
    log_lines_t() {
        orvik::LOG::set_log_file_path(u"");
        orvik::LOG::set_debug_output([this](std::u16string_view text) { pending_ += text; });
    }
    ~log_lines_t() { orvik::LOG::set_debug_output({}); }
    log_lines_t(const log_lines_t&) = delete;
    log_lines_t& operator=(const log_lines_t&) = delete;

    // The complete lines so far, UTF-8, without their CR LF.
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        std::u16string::size_type start = 0;
        for (;;) {
            const auto at = pending_.find(u"\r\n", start);
            if (at == std::u16string::npos) break;
            out.push_back(platform::text::utf16_to_utf8(pending_.substr(start, at - start)));
            start = at + 2;
        }
        return out;
    }
    // True when some line contains text.
    bool has(const std::string& text) const {
        for (const auto& l : lines())
            if (l.find(text) != std::string::npos) return true;
        return false;
    }
    std::size_t count(const std::string& text) const {
        std::size_t n = 0;
        for (const auto& l : lines())
            if (l.find(text) != std::string::npos) ++n;
        return n;
    }
    void clear() { pending_.clear(); }

private:
    std::u16string pending_;
};

}  // namespace files_test
