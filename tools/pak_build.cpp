// pak_build: packs a folder into a packed archive. Top-level folders
// "lang_<tag>" and "ADULT" become the archive's overlays as they are.
#include <cstdio>
#include <exception>
#include <string>

#include "files/pak_writer.h"
#include "tool_io.h"

int main(int argc, char** argv) {
    try {
        const auto cl = tools::parse_command_line(argc, argv, {"--level"});
        if (cl.positional.size() != 2) {
            std::fprintf(stderr, "usage: pak_build <source folder> <output.pak> [--level 0-9]\n");
            return 2;
        }
        const int level = cl.has("--level") ? static_cast<int>(tools::number_option("--level", cl.options.at("--level").c_str(), 0, 9)) : 9;
        const std::string& source = cl.positional[0];
        if (!std::filesystem::is_directory(source)) throw std::runtime_error(source + " is not a folder");
        tools::write_output(cl.positional[1], orvik::pak::build_archive(orvik::pak::entries_from_folder(source), level));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "pak_build: %s\n", e.what());
        return 1;
    }
    return 0;
}
