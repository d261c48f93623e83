// The entry of every test program. Tests run headless, never touch the
// user's own folders and answer the same on any machine: the video, sound,
// home and XDG folders, locale, time zone and font configuration are fixed
// here before any test runs, whoever starts the program (CTest, a shell, a
// debugger).
//
// --part=K/N (CTest's way of running the tests) runs every N-th test from
// the K-th, in the order they were registered, each in a process of its own
// forked from this one: a test sees nothing another test left behind, as
// when each ran in a program of its own, without paying every time for
// loading the program and its libraries.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace {

// The per-user folders of one test run; removed when the run ends.
class scratch_home_t {
public:
    scratch_home_t() {
        std::string pattern = (std::filesystem::temp_directory_path() / "halvorine-tests-XXXXXX").string();
        if (::mkdtemp(pattern.data())) root_ = pattern;
    }
    ~scratch_home_t() { remove(); }
    scratch_home_t(const scratch_home_t&) = delete;
    scratch_home_t& operator=(const scratch_home_t&) = delete;

    const std::filesystem::path& root() const { return root_; }

    void remove() {
        std::error_code ec;
        if (!root_.empty()) std::filesystem::remove_all(root_, ec);
        root_.clear();
    }

    // HOME, the XDG folders and the tests' temporary folder (TEST_TMPDIR,
    // which testing::TempDir() answers) point into this run's folders, so
    // runs side by side on one machine never share a scratch file.
    void use() const {
        if (root_.empty()) return;
        ::setenv("HOME", root_.c_str(), 1);
        for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "TEST_TMPDIR"}) {
            const std::filesystem::path folder = root_ / name;
            std::error_code ec;
            std::filesystem::create_directories(folder, ec);
            ::setenv(name, folder.c_str(), 1);
        }
    }

private:
    std::filesystem::path root_;
};

struct part_t {
    int index = 0;
    int count = 0;
};

// Takes --part=K/N out of the arguments (before the test framework keeps
// them for the processes its death tests start). False when it is malformed.
bool take_part(int& argc, char** argv, part_t& part) {
    static constexpr char flag[] = "--part=";
    int kept = 1;
    bool good = true;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], flag, sizeof flag - 1) != 0) {
            argv[kept++] = argv[i];
            continue;
        }
        int index = 0, count = 0;
        char end = 0;
        if (std::sscanf(argv[i] + sizeof flag - 1, "%d/%d%c", &index, &count, &end) != 2 || count < 1 ||
            index < 0 || index >= count)
            good = false;
        part = {index, count};
    }
    argc = kept;
    argv[argc] = nullptr;
    return good;
}

// Every test the program holds that is not disabled, in registration order.
std::vector<std::string> all_tests() {
    std::vector<std::string> names;
    const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
    for (int s = 0; s < unit.total_test_suite_count(); ++s) {
        const testing::TestSuite& suite = *unit.GetTestSuite(s);
        for (int t = 0; t < suite.total_test_count(); ++t) {
            const testing::TestInfo& info = *suite.GetTestInfo(t);
            const std::string suite_name = info.test_suite_name(), test_name = info.name();
            if (suite_name.rfind("DISABLED_", 0) == 0 || test_name.rfind("DISABLED_", 0) == 0) continue;
            names.push_back(suite_name + "." + test_name);
        }
    }
    return names;
}

// Runs one test in a forked process with per-user folders of its own; the
// test's outcome, or why it has none.
std::string run_forked(const std::string& name) {
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = ::fork();
    if (child < 0) return "could not be started";
    if (child == 0) {
        scratch_home_t home;
        home.use();
        GTEST_FLAG_SET(filter, name);
        int result = RUN_ALL_TESTS();
        if (result == 0 && testing::UnitTest::GetInstance()->test_to_run_count() != 1) result = 3;
        std::fflush(stdout);
        std::fflush(stderr);
        home.remove();
        // What the process holds goes with it: the test has ended and said so.
        ::_exit(result);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return "was lost";
    }
    if (WIFSIGNALED(status)) return "ended by signal " + std::to_string(WTERMSIG(status));
    if (!WIFEXITED(status)) return "ended abnormally";
    switch (WEXITSTATUS(status)) {
    case 0: return {};
    case 3: return "did not run (its name does not select it alone)";
    default: return "failed";
    }
}

int run_part(const part_t& part) {
    const std::vector<std::string> names = all_tests();
    std::vector<std::string> failed;
    int ran = 0;
    for (std::size_t i = static_cast<std::size_t>(part.index); i < names.size();
         i += static_cast<std::size_t>(part.count)) {
        ++ran;
        const std::string outcome = run_forked(names[i]);
        if (!outcome.empty()) failed.push_back(names[i] + " " + outcome);
    }
    std::printf("[ PART %d/%d ] %d tests, %zu failed\n", part.index, part.count, ran, failed.size());
    for (const std::string& line : failed) std::printf("[  FAILED  ] %s\n", line.c_str());
    std::fflush(stdout);
    return failed.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    ::setenv("ALSOFT_DRIVERS", "null", 1);
    // The software renderer draws with two threads: the tests already run
    // side by side, one to a core, and a renderer thread for every core in
    // every test costs more in waking than it draws.
    ::setenv("LP_NUM_THREADS", "2", 0);
    // The unit tests read back what they draw: draws are always rasterised
    // here, whatever the program's runs were asked (HALVORINE_SKIP_RASTER).
    ::unsetenv("HALVORINE_SKIP_RASTER");
    ::setenv("HALVORINE_TEST_DATA", HALVORINE_TEST_DATA, 0);
    // Only the fonts the set-up installs, whatever else the machine has.
    ::setenv("FONTCONFIG_FILE", HALVORINE_TEST_DATA "/fonts.conf", 1);
    // The user's language and time zone choose nothing in a test.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LC_CTYPE", "LC_NUMERIC", "LC_TIME", "LANGUAGE"}) ::unsetenv(name);
    ::setenv("LANG", "C.UTF-8", 1);
    ::setenv("TZ", "UTC", 1);

    part_t part;
    if (!take_part(argc, argv, part)) {
        std::fprintf(stderr, "--part takes K/N with 0 <= K < N\n");
        return 2;
    }

    testing::InitGoogleTest(&argc, argv);
    if (part.count > 0) return run_part(part);

    scratch_home_t home;
    home.use();
    return RUN_ALL_TESTS();
}
