// A test program for the test programs' own runner: tests that pass, fail,
// crash and leave a file in their home, which another test must not see.
// tests/common/part_runner_check.sh runs it in parts and reads the verdict.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void make_mark() {
    const char* home = std::getenv("HOME");
    ASSERT_NE(home, nullptr);
    std::FILE* file = std::fopen((std::string(home) + "/mark").c_str(), "wx");
    ASSERT_NE(file, nullptr) << "a mark another test left";
    std::fclose(file);
}

}  // namespace

TEST(PartRunner, Passes) { SUCCEED(); }
TEST(PartRunner, Fails) { EXPECT_EQ(1, 2); }
TEST(PartRunner, Crashes) { std::abort(); }
TEST(PartRunner, LeavesAMark) { make_mark(); }
TEST(PartRunner, LeavesAMarkAgain) { make_mark(); }
TEST(PartRunner, DISABLED_IsNeverRun) { FAIL(); }
