/*
 * Checks where the program finds its own executable and the data, settings, cache and temporary
 * folders. The environment decides most answers, so the tests set variables through a scope guard
 * that restores them on exit, then call the folder functions, which must pick up the new value on
 * the next call. An absolute value is taken as it is, and an unset, empty or relative one falls
 * back to a default. The environment is shared by the whole process, so these tests must not run
 * in parallel threads.
 */
#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/folders.h"

namespace fs = std::filesystem;
namespace folders = platform::folders;

namespace {

// Sets or unsets an environment variable for one test and puts it back.
class scoped_env_t {
public:
    // The old value is copied into a string because the pointer from getenv may go stale once
    // setenv or unsetenv runs. The name is kept as a bare pointer and must outlive the guard; the
    // callers pass literals.
    scoped_env_t(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    // An empty old_ means the variable was not set, which differs from set to an empty text, so it
    // is removed instead of being set to "".
    ~scoped_env_t() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    // A copy would restore the variable a second time, perhaps after a later guard had changed it.
    scoped_env_t(const scoped_env_t&) = delete;
    scoped_env_t& operator=(const scoped_env_t&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

}  // namespace

TEST(Folders, ProgramPathIsThisExecutable) {
    const fs::path exe = folders::program_path();
    EXPECT_TRUE(exe.is_absolute());
    // Ties the test to the name of the built test program; renaming that target means changing
    // this text.
    EXPECT_EQ(exe.filename(), "platform_tests");
    EXPECT_TRUE(fs::is_regular_file(exe));
    EXPECT_EQ(folders::program_folder(), exe.parent_path());
    EXPECT_TRUE(fs::is_directory(folders::program_folder()));
}

TEST(Folders, XdgValuesWhenAbsoluteElseBelowHome) {
    // Fixes HOME for the whole table, so the fallback paths do not depend on the user who runs the
    // tests.
    const scoped_env_t home("HOME", "/home/tester");
    struct case_t {
        const char* variable;
        fs::path (*folder)();
        const char* below_home;
    };
    const case_t cases[] = {
        {"XDG_DATA_HOME", folders::data_home, "/home/tester/.local/share"},
        {"XDG_CONFIG_HOME", folders::config_home, "/home/tester/.config"},
        {"XDG_CACHE_HOME", folders::cache_home, "/home/tester/.cache"},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.variable);
        {
            const scoped_env_t set(c.variable, "/srv/xdg");
            EXPECT_EQ(c.folder(), fs::path("/srv/xdg"));
        }
        {
            // A relative value is ignored, not joined to HOME or the working folder.
            const scoped_env_t relative(c.variable, "relative/xdg");
            EXPECT_EQ(c.folder(), fs::path(c.below_home));
        }
        {
            const scoped_env_t empty(c.variable, "");
            EXPECT_EQ(c.folder(), fs::path(c.below_home));
        }
        {
            const scoped_env_t unset(c.variable, nullptr);
            EXPECT_EQ(c.folder(), fs::path(c.below_home));
        }
    }
}

TEST(Folders, GameFoldersSitInTheXdgFolders) {
    const scoped_env_t data("XDG_DATA_HOME", "/srv/data");
    const scoped_env_t config("XDG_CONFIG_HOME", "/srv/config");
    EXPECT_EQ(folders::user_data_folder(), fs::path("/srv/data/halvorine"));
    EXPECT_EQ(folders::settings_folder(), fs::path("/srv/config/halvorine"));
}

TEST(Folders, HomeFallsBackToThePasswordEntry) {
    const passwd* entry = ::getpwuid(::getuid());
    if (!entry || !entry->pw_dir || entry->pw_dir[0] != '/') GTEST_SKIP() << "no password entry for this user";
    // Copied into a path at once, since getpwuid returns storage that a later call may overwrite.
    const fs::path pw_home = entry->pw_dir;
    // Must be unset, or data_home would answer from it and never reach HOME or the password entry.
    const scoped_env_t data("XDG_DATA_HOME", nullptr);
    // The cast gives the three list elements one type, which the loop needs to deduce its list.
    for (const char* home_value : {static_cast<const char*>(nullptr), "", "not/absolute"}) {
        const scoped_env_t home("HOME", home_value);
        EXPECT_EQ(folders::data_home(), pw_home / ".local/share");
    }
}

TEST(Folders, TempFolder) {
    {
        const scoped_env_t tmp("TMPDIR", "/var/scratch");
        EXPECT_EQ(folders::temp_folder(), fs::path("/var/scratch"));
    }
    for (const char* value : {static_cast<const char*>(nullptr), "", "scratch"}) {
        const scoped_env_t tmp("TMPDIR", value);
        EXPECT_EQ(folders::temp_folder(), fs::path("/tmp"));
    }
}
