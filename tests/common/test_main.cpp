// The entry of every test program. Tests run headless, never touch the
// user's own folders and answer the same on any machine: the video, sound,
// home and XDG folders, locale, time zone and font configuration are fixed
// here before any test runs, whoever starts the program (CTest, a shell, a
// debugger).
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace {

// The per-user folders of one test run; removed when the run ends.
class scratch_home_t {
public:
    scratch_home_t() {
        std::string pattern = (std::filesystem::temp_directory_path() / "halvorine-tests-XXXXXX").string();
        if (::mkdtemp(pattern.data())) root_ = pattern;
    }
    ~scratch_home_t() {
        std::error_code ec;
        if (!root_.empty()) std::filesystem::remove_all(root_, ec);
    }
    const std::filesystem::path& root() const { return root_; }

private:
    std::filesystem::path root_;
};

}  // namespace

int main(int argc, char** argv) {
    ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    ::setenv("ALSOFT_DRIVERS", "null", 1);
    // The software renderer draws with two threads: the tests already run
    // side by side, one to a core, and a renderer thread for every core in
    // every test costs more in waking than it draws.
    ::setenv("LP_NUM_THREADS", "2", 0);
    ::setenv("HALVORINE_TEST_DATA", HALVORINE_TEST_DATA, 0);
    // Only the fonts the set-up installs, whatever else the machine has.
    ::setenv("FONTCONFIG_FILE", HALVORINE_TEST_DATA "/fonts.conf", 1);
    // The user's language and time zone choose nothing in a test.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LC_CTYPE", "LC_NUMERIC", "LC_TIME", "LANGUAGE"}) ::unsetenv(name);
    ::setenv("LANG", "C.UTF-8", 1);
    ::setenv("TZ", "UTC", 1);

    scratch_home_t home;
    if (!home.root().empty()) {
        ::setenv("HOME", home.root().c_str(), 1);
        for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
            const std::filesystem::path folder = home.root() / name;
            std::error_code ec;
            std::filesystem::create_directories(folder, ec);
            ::setenv(name, folder.c_str(), 1);
        }
    }

    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
