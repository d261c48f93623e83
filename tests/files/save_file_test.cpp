/*
 * Checks that saving a file leaves either the old content or the whole new one. A save writes to a
 * temporary file beside the target, named with the prefix MWK, and then renames it over the
 * target; when no temporary can be made, it writes in place and restores the old content on
 * failure. Shared hooks stand in for open, write, rename and sleep, so the tests can cause disk
 * errors and busy files, and the log capture shows which step failed. One test kills real child
 * processes instead, and the last exercises the file class directly.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <random>
#include <thread>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "file_test_support.h"
#include "files/save_file.h"

using files_test::log_capture_t;
using files_test::temp_tree_t;

namespace {

const std::string old_content = "the previous save, which must survive";

// Gives a test its own folder tree holding one earlier save. The hooks are global and often
// capture a test's locals by reference, so they must be reset before the next test could call
// them.
class SaveFileTest : public ::testing::Test {
protected:
    void SetUp() override { tree.write("save/save001.dat", old_content); }
    void TearDown() override { FileIoHooks() = file_io_hooks_t{}; }

    // The name is in capitals while the file on disk is in small letters, so tests that use it
    // also depend on names being matched without regard to case.
    std::u16string target() const { return tree.game("save") + u"\\SAVE001.dat"; }
    bool temporary_left() const {
        for (const std::string& name : tree.entries("save"))
            if (name.rfind("MWK", 0) == 0) return true;
        return false;
    }

    temp_tree_t tree;
    log_capture_t log;
};

// Yields 1 only when the call succeeds and all bytes were taken, so its result can serve as a
// writer's own result.
int write_text(CFILE& file, std::string_view text) {
    std::uint32_t written = 0;
    return file.write(text.data(), static_cast<std::uint32_t>(text.size()), &written) && written == text.size();
}

}  // namespace

TEST_F(SaveFileTest, ReplacesTheTargetThroughATemporaryFile) {
    const std::string data = "new content";
    ASSERT_EQ(SaveFile(target(), data.data(), static_cast<std::uint32_t>(data.size()), false), 1);
    // The name is folded onto the existing file, not made a second time.
    EXPECT_EQ(tree.entries("save"), std::vector<std::string>{"save001.dat"});
    EXPECT_EQ(tree.read("save/save001.dat"), data);
}

TEST_F(SaveFileTest, FailedWritesLeaveTheOldFileByteIdentical) {
    struct case_t {
        const char* what;
        file_writer_t writer;
        std::function<long(int, const void*, std::size_t)> write_hook;
        std::u16string first_line;
    };
    const std::string data(4096, 'n');
    std::size_t budget = 0;
    // Multiplying by 0 makes a writer that really writes bytes and then reports failure, so the
    // temporary file is not empty when it has to be removed.
    const case_t cases[] = {
        {"writer returns 0", [](CFILE& f) { return write_text(f, "partial") * 0; }, nullptr, u"SaveFile:writer: error. --"},
        {"writer throws", [](CFILE& f) -> int { write_text(f, "partial"); throw std::runtime_error("boom"); }, nullptr,
         u"SaveFile:writer: error. --"},
        {"short write", StandardWriter{data.data(), static_cast<std::uint32_t>(data.size())},
         [&](int fd, const void* p, std::size_t n) -> long {
             // The budget limits the bytes over all calls. Of 4096 bytes, 1000 reach the file and
             // after that the hook returns 0 without setting an error. That must end the save as a
             // full disk, error 112, instead of being tried again without end.
             const std::size_t take = std::min(n, budget);
             budget -= take;
             return take == 0 ? 0 : ::write(fd, p, take);
         },
         u"StandardWriter:CFILE::write: error. 112"},
        {"write error", StandardWriter{data.data(), static_cast<std::uint32_t>(data.size())},
         [](int, const void*, std::size_t) -> long {
             errno = ENOSPC;
             return -1;
         },
         u"StandardWriter:CFILE::write: error. 112"},
    };
    for (const case_t& c : cases) {
        // The short write case uses up the budget, so it is filled again for every case.
        budget = 1000;
        log.lines.clear();
        FileIoHooks().write = c.write_hook;
        EXPECT_EQ(SaveFile(target(), c.writer, true), 0) << c.what;
        FileIoHooks().write = nullptr;
        EXPECT_EQ(tree.read("save/save001.dat"), old_content) << c.what;
        EXPECT_FALSE(temporary_left()) << c.what;
        const int at = log.find(c.first_line);
        ASSERT_GE(at, 0) << c.what;
        // A failure inside the standard writer logs its own line and this one as well, so this
        // check holds for all four cases.
        const int writer_line = log.find(u"SaveFile:writer: error. --");
        ASSERT_GE(writer_line, 0) << c.what;
        ASSERT_LT(static_cast<std::size_t>(writer_line + 1), log.lines.size());
        const std::u16string& temporary_line = log.lines[writer_line + 1];
        // The 4 counts the space, plus, space and quote before the path. The line must name the
        // temporary file inside the save folder, not the target.
        EXPECT_EQ(temporary_line.substr(0, 4 + tree.game("save").size()), u" + \"" + tree.game("save")) << c.what;
        EXPECT_NE(temporary_line.find(u"/MWK"), std::u16string::npos) << c.what;
    }
}

TEST_F(SaveFileTest, AReadOnlyOrFullDiskIsNamedInWordsWithItsFile) {
    struct case_t {
        int open_errno, write_errno;
        std::u16string line;  // after the path's operation, up to the path
    };
    const std::u16string path = u" \"" + target() + u"\"";
    // The open hook fails the temporary file and the in-place attempt alike, so the reported line
    // comes from the in-place path and names the target. With the write failing instead, the
    // temporary file exists, and the expected text stops at the quote because that file's name
    // can't be known beforehand.
    const case_t cases[] = {
        {EROFS, 0, u"SaveFileNoTmp:CFILE::open: error. 19 The media is write protected." + path},
        {EACCES, 0, u"SaveFileNoTmp:CFILE::open: error. 5 Access is denied." + path},
        {0, ENOSPC, u"StandardWriter:CFILE::write: error. 112 There is not enough space on the disk. \""},
    };
    const std::string data = "new";
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.open_errno);
        log.lines.clear();
        if (c.open_errno)
            FileIoHooks().open = [&](const char*, int, unsigned) {
                errno = c.open_errno;
                return -1;
            };
        if (c.write_errno)
            FileIoHooks().write = [&](int, const void*, std::size_t) -> long {
                errno = c.write_errno;
                return -1;
            };
        EXPECT_EQ(SaveFile(target(), data.data(), static_cast<std::uint32_t>(data.size()), true), 0);
        // Without this reset, the open hook of one case would still be in force in the write case
        // after it.
        FileIoHooks() = file_io_hooks_t{};
        EXPECT_EQ(tree.read("save/save001.dat"), old_content);
        EXPECT_GE(log.find(c.line), 0) << (log.lines.empty() ? std::string() : files_test::narrow(log.lines[0]));
    }
}

TEST_F(SaveFileTest, ReadOnlyTargetIsReplaced) {
    ::chmod(tree.path("save/save001.dat").c_str(), 0444);
    // Replacing a file by rename needs write permission on its folder, not on the file, so mode
    // 0444 does not stop the save.
    ASSERT_EQ(SaveFile(target(), "x", 1, false), 1);
    EXPECT_EQ(tree.read("save/save001.dat"), "x");
}

// A new profile's first save finds no save folder: the folder is made and
// the save still goes through a temporary file, so a failed one leaves no
// cut file behind.
TEST_F(SaveFileTest, MissingFolderIsMadeAndTheSaveStaysSafe) {
    const std::u16string name = tree.game() + u"\\new\\deeper\\save997.dat";
    // Two folder levels are missing here, so both have to be made before the temporary file can
    // be.
    EXPECT_EQ(SaveFile(name, [](CFILE& f) { return write_text(f, "half") * 0; }, true), 0);
    EXPECT_EQ(tree.entries("new/deeper"), std::vector<std::string>{}) << "no cut file, no temporary";
    // A negative result means the line is not in the log. Error 3 here would show that the folder
    // was missing when the temporary file was made.
    EXPECT_LT(log.find(u"SaveFile:GetTempFileName: error. 3"), 0);
    EXPECT_GE(log.find(u"SaveFile:writer: error. --"), 0);

    ASSERT_EQ(SaveFile(tree.game() + u"\\other\\save997.dat", "abc", 3, false), 1);
    EXPECT_EQ(tree.entries("other"), std::vector<std::string>{"save997.dat"});
    EXPECT_EQ(tree.read("other/save997.dat"), "abc");
    EXPECT_LT(log.find(u"SaveFile:GetTempFileName: error. 3"), 0);
}

// Three refusals cost three waits, each double the last, and the fourth rename succeeds. The sleep
// hook records the waits, so the test does not really wait.
TEST_F(SaveFileTest, BusyTargetIsRetriedWithGrowingDelays) {
    std::vector<std::uint32_t> sleeps;
    int refusals = 3;
    FileIoHooks().sleep = [&](std::uint32_t ms) { sleeps.push_back(ms); };
    FileIoHooks().rename = [&](const char* from, const char* to) {
        if (refusals-- > 0) {
            errno = EBUSY;  // a sharing violation
            return -1;
        }
        return std::rename(from, to);
    };
    ASSERT_EQ(SaveFile(target(), "later", 5, false), 1);
    EXPECT_EQ(sleeps, (std::vector<std::uint32_t>{30, 60, 120}));
    EXPECT_EQ(tree.read("save/save001.dat"), "later");
    EXPECT_FALSE(temporary_left());
}

TEST_F(SaveFileTest, TargetBusyTooLongFailsAfterEightAttempts) {
    // These three errors all count as a busy target. Eight attempts have seven waits between them:
    // they double from 30 to 240 and then stay at 250, since 480 would pass the limit, for 1200
    // milliseconds in all.
    for (const int error : {EBUSY, EACCES, EAGAIN}) {
        std::vector<std::uint32_t> sleeps;
        int attempts = 0;
        log.lines.clear();
        FileIoHooks().sleep = [&](std::uint32_t ms) { sleeps.push_back(ms); };
        FileIoHooks().rename = [&](const char*, const char*) {
            ++attempts;
            errno = error;
            return -1;
        };
        EXPECT_EQ(SaveFile(target(), "never", 5, false), 0);
        EXPECT_EQ(attempts, 8);
        EXPECT_EQ(sleeps, (std::vector<std::uint32_t>{30, 60, 120, 240, 250, 250, 250}));
        EXPECT_EQ(tree.read("save/save001.dat"), old_content);
        EXPECT_FALSE(temporary_left());
        EXPECT_GE(log.find(u"SaveFile:MoveFileEx: error. "), 0);
    }
}

TEST_F(SaveFileTest, OtherMoveErrorsAreNotRetried) {
    int attempts = 0;
    // FAIL returns from the function it stands in, so it needs a lambda that returns nothing, as
    // this one does.
    FileIoHooks().sleep = [](std::uint32_t) { FAIL() << "no wait expected"; };
    FileIoHooks().rename = [&](const char*, const char*) {
        ++attempts;
        errno = EIO;
        return -1;
    };
    EXPECT_EQ(SaveFile(target(), "x", 1, false), 0);
    EXPECT_EQ(attempts, 1);
    EXPECT_GE(log.find(u"SaveFile:MoveFileEx: error. 31"), 0);
    EXPECT_EQ(tree.read("save/save001.dat"), old_content);
}

// A path that climbs with "..", a relative path and an empty writer are turned down. For the
// in-place save, the empty writer has to be noticed before the target is cut, or the old content
// would be lost.
TEST_F(SaveFileTest, RefusedNamesAndEmptyWritersTouchNothing) {
    EXPECT_EQ(SaveFile(tree.game("save") + u"\\..\\escape.dat", "x", 1, false), 0);
    EXPECT_EQ(SaveFile(u"save\\relative.dat", "x", 1, false), 0);
    EXPECT_FALSE(std::filesystem::exists(tree.path("escape.dat")));
    EXPECT_EQ(SaveFile(target(), file_writer_t(), false), 0);
    EXPECT_EQ(SaveFileNoTmp(target(), file_writer_t(), false), 0);
    EXPECT_EQ(tree.read("save/save001.dat"), old_content);
}

TEST_F(SaveFileTest, LeftoversOfTheSameTargetAreRemoved) {
    // A save's temporary name, as its writer sees it.
    std::filesystem::path seen;
    // The name is taken inside the writer because the rename that ends the save does away with it.
    ASSERT_EQ(SaveFile(target(), [&](CFILE& f) { seen = f.native_path(); return write_text(f, "one"); }, false), 1);
    const std::string name = seen.filename().string();
    ASSERT_EQ(name.size(), 19u);  // MWK, eight digits for the target, four unique, .TMP
    const std::string own = name.substr(0, 11);
    // What killed saves of this target left, another target's leftover, a
    // save of this target still running (its file locked), a stranger.
    tree.write("save/" + own + "0001.TMP", "killed");
    tree.write("save/" + own + "BEEF.TMP", "killed too");
    tree.write("save/MWK00000000ABCD.TMP", "another target's");
    tree.write("save/" + own + "5EED.TMP", "in progress");
    tree.write("save/" + own + ".TMP.keep", "not ours");
    // A flock lock belongs to one opening of a file, so it also holds against another opening in
    // this same process. That lets the test play the part of a second program in the middle of a
    // save.
    const int running = ::open(tree.path("save/" + own + "5EED.TMP").c_str(), O_RDONLY);
    ASSERT_GE(running, 0);
    ASSERT_EQ(::flock(running, LOCK_EX), 0);

    ASSERT_EQ(SaveFile(target(), "two", 3, false), 1);
    ::close(running);
    std::vector<std::string> left = tree.entries("save");
    std::sort(left.begin(), left.end());
    // Only the unlocked leftovers with this target's digits are gone. Both lists are sorted
    // because those digits are not known here, so neither is the place of the names among the
    // others.
    std::vector<std::string> expected{own + ".TMP.keep", own + "5EED.TMP", "MWK00000000ABCD.TMP", "save001.dat"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(left, expected);
    EXPECT_EQ(tree.read("save/save001.dat"), "two");
}

// Saves in a child process killed at a random moment, again and again: the
// target is always one whole version, and at most one temporary file (the
// killed save's own) is ever left.
TEST_F(SaveFileTest, KilledSavesLeaveAWholeTargetAndOneTemporaryAtMost) {
    // One megabyte in pieces of 64 KiB makes 16 writes, which gives a kill many places to land.
    constexpr std::size_t size = 1 << 20;
    constexpr std::size_t piece = 64 * 1024;
    // A version is one letter repeated, so a mix of two neighbouring versions or a short file
    // can't equal either. Version 0 is all A, version 1 all B, and the letters come round again
    // after 26.
    auto content = [](int version) { return std::string(size, static_cast<char>('A' + version % 26)); };
    auto save_in_child = [&](int version) {
        // The child leaves through _exit, so it does not return into the test and run the rest of
        // it a second time, nor flush output buffers copied from the parent.
        const pid_t child = ::fork();
        if (child == 0) {
            const std::string data = content(version);
            const int ok = SaveFile(target(),
                                    [&](CFILE& f) {
                                        for (std::size_t at = 0; at < size; at += piece)
                                            if (!write_text(f, std::string_view(data).substr(at, piece))) return 0;
                                        return 1;
                                    },
                                    true);
            ::_exit(ok ? 0 : 1);
        }
        return child;
    };
    // Waiting also makes sure that the child is gone before its files are looked at.
    auto finish = [](pid_t child) {
        int status = 0;
        ::waitpid(child, &status, 0);
        return status;
    };

    // One save left alone shows how long a save takes here.
    const auto started = std::chrono::steady_clock::now();
    const int status = finish(save_in_child(0));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const auto whole_save = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
    std::string current = content(0);
    ASSERT_EQ(tree.read("save/save001.dat"), current);

    std::mt19937 rng(20);
    // Kills fall anywhere up to one and a half times a whole save, so some come during the
    // writing, some near the rename and some after the end. A save of 4000 microseconds gives
    // moments from 0 to 6000; the floor of 1000 keeps a very quick save from narrowing the range
    // too far.
    std::uniform_int_distribution<long> moment(0, std::max<long>(whole_save.count() * 3 / 2, 1000));
    for (int version = 1; version <= 60; ++version) {
        const pid_t child = save_in_child(version);
        ASSERT_GT(child, 0);
        std::this_thread::sleep_for(std::chrono::microseconds(moment(rng)));
        ::kill(child, SIGKILL);
        finish(child);
        const std::string now = tree.read("save/save001.dat");
        // A kill before the rename leaves the last accepted content, one after it leaves this
        // version. Whichever is found becomes the base for the next round.
        ASSERT_TRUE(now == current || now == content(version)) << "torn at version " << version << ", " << now.size() << " bytes";
        current = now;
        int temporaries = 0;
        for (const std::string& name : tree.entries("save")) temporaries += name.rfind("MWK", 0) == 0;
        // The count does not grow over the rounds because a later save removes what a killed one
        // left; the lock of a killed process ends with it.
        ASSERT_LE(temporaries, 1) << "after version " << version;
    }
}

TEST_F(SaveFileTest, InPlaceFallbackPutsTheOldContentBackOnFailure) {
    // No temporary file can be made in the folder: the save goes in place.
    FileIoHooks().open = [](const char* path, int flags, unsigned mode) {
        if (std::strstr(path, "/MWK")) {
            errno = EACCES;
            return -1;
        }
        return ::open(path, flags, mode);
    };
    // Here "half" goes into the target itself before the writer fails, so the old content must
    // have been kept aside to come back.
    EXPECT_EQ(SaveFile(target(), [](CFILE& f) { return write_text(f, "half") * 0; }, false), 0);
    const int fallback = log.find(u"SaveFile:GetTempFileName: error. 5");
    ASSERT_GE(fallback, 0);
    ASSERT_LT(static_cast<std::size_t>(fallback + 1), log.lines.size());
    EXPECT_EQ(log.lines[fallback + 1], u" + \"" + target() + u"\"");
    EXPECT_GE(log.find(u"SaveFileNoTmp:writer: error. --"), 0);
    EXPECT_EQ(tree.read("save/save001.dat"), old_content);
    // The hook is still set, so this successful save also goes in place.
    ASSERT_EQ(SaveFile(target(), "in place", 8, false), 1);
    EXPECT_EQ(tree.read("save/save001.dat"), "in place");
}

TEST(CFileTest, OpensGameNamesAndRefusesEscapes) {
    temp_tree_t tree;
    tree.write("Data/File.TXT", "hello");
    CFILE file;
    ASSERT_TRUE(file.open(tree.game() + u"\\data\\file.txt", CFILE::generic_read, CFILE::share_all,
                          CFILE::open_existing, 0));
    char buffer[16] = {};
    std::uint32_t read = 0;
    // Asking for 16 bytes of a 5-byte file succeeds, and the count tells how much came.
    ASSERT_TRUE(file.read(buffer, sizeof buffer, &read));
    EXPECT_EQ(std::string(buffer, read), "hello");
    // The position counts from the start of the file, not from where the last read ended, so two
    // bytes from 1 are "el".
    ASSERT_TRUE(file.seek(1));
    ASSERT_TRUE(file.read(buffer, 2, &read));
    EXPECT_EQ(std::string(buffer, read), "el");
    file.close();

    // A missing file in an existing folder and a missing folder give different errors, and callers
    // can tell them apart.
    EXPECT_FALSE(file.open(tree.game() + u"\\missing.txt", CFILE::generic_read, 7, CFILE::open_existing, 0));
    EXPECT_EQ(file.last_error(), platform::err::file_not_found);
    EXPECT_FALSE(file.open(tree.game() + u"\\nowhere\\x.txt", CFILE::generic_read, 7, CFILE::open_existing, 0));
    EXPECT_EQ(file.last_error(), platform::err::path_not_found);
    // This path would lead back to a file that exists; it is refused for its ".." alone.
    EXPECT_FALSE(file.open(tree.game() + u"\\data\\..\\data\\file.txt", CFILE::generic_read, 7, CFILE::open_existing, 0));
    EXPECT_EQ(file.last_error(), platform::err::invalid_name);
    EXPECT_FALSE(file.open(tree.game() + u"\\data", CFILE::generic_read, 7, CFILE::open_existing, 0));
    EXPECT_EQ(file.last_error(), platform::err::access_denied);
    // The error is left in the platform's last error too, not only in the file object.
    EXPECT_EQ(platform::err::last_error(), platform::err::access_denied);
}
