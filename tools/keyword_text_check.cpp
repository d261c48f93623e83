// keyword_text_check: reads a mesh extension text or a field definition
// text with the game's own reader and fails on its first error line,
// printing it, so a broken sample text stops the build. On success it
// writes the stamp file the build keeps its time by.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include "graphics/field_extend.h"
#include "graphics/xfile_extend.h"
#include "olib/log_stream.h"
#include "platform/codepage.h"
#include "tool_io.h"

namespace {

// The reader's error lines go to the console instead of a log file.
template <typename Loader>
struct console_t : Loader {
    using Loader::Loader;
    bool failed_line = false;
    int Output(const char16_t* line) override {
        std::string text;
        platform::codepage::from_utf16(platform::codepage::utf8, line, text);
        std::fprintf(stderr, "%s\n", text.c_str());
        failed_line = true;
        return 1;
    }
};

template <typename Loader>
bool check(Loader& loader, const std::filesystem::path& source) {
    return loader.LoadFile(source.u16string().c_str()) && !loader.failed_line;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const auto cl = tools::parse_command_line(argc, argv, {}, {});
        if (cl.positional.size() != 3 || (cl.positional[0] != "mesh" && cl.positional[0] != "field")) {
            std::fprintf(stderr, "usage: keyword_text_check mesh|field <text> <stamp>\n");
            return 2;
        }
        // Nothing of the game's log file is touched by a build.
        orvik::LOG::set_log_file_path(u"");
        const std::filesystem::path source = std::filesystem::absolute(cl.positional[1]);
        if (std::filesystem::file_size(source) == 0) throw std::runtime_error(source.string() + ": empty text");
        bool ok = false;
        if (cl.positional[0] == "mesh") {
            console_t<CXFileExtend> loader;
            ok = check(loader, source);
        } else {
            FieldDefinition definition;
            console_t<CFieldExtend> loader(&definition);
            ok = check(loader, source);
        }
        if (!ok) {
            std::fprintf(stderr, "keyword_text_check: %s: refused\n", source.string().c_str());
            return 1;
        }
        tools::write_output(cl.positional[2], {});
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "keyword_text_check: %s\n", e.what());
        return 1;
    }
}
