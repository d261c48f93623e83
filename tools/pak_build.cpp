// pak_build: packs a folder into a packed archive. Top-level folders
// "lang_<tag>" and "ADULT" become the archive's overlays as they are.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "files/pak_writer.h"
#include "tool_io.h"

int main(int argc, char** argv) {
    const char* source = nullptr;
    const char* output = nullptr;
    int level = 9;
    try {
        for (int i = 1; i < argc; ++i) {
            if (std::strcmp(argv[i], "--level") == 0) {
                level = static_cast<int>(tools::number_option("--level", i + 1 < argc ? argv[++i] : nullptr, 0, 9));
            } else if (!source) {
                source = argv[i];
            } else if (!output) {
                output = argv[i];
            } else {
                source = nullptr;
                break;
            }
        }
        if (!source || !output) {
            std::fprintf(stderr, "usage: pak_build <source folder> <output.pak> [--level 0-9]\n");
            return 2;
        }
        if (!std::filesystem::is_directory(source)) throw std::runtime_error(std::string(source) + " is not a folder");
        tools::write_output(output, orvik::pak::build_archive(orvik::pak::entries_from_folder(source), level));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "pak_build: %s\n", e.what());
        return 1;
    }
    return 0;
}
