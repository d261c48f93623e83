/*
 * Checks how operating system error numbers turn into the numeric codes the game compares, and how
 * those codes turn into 32-bit result values and back. The first two tests cover the conversion,
 * once from errno alone and once with the path that failed, which lets a missing folder be told
 * from a missing file. The third follows the stored last error, which belongs to one thread, from
 * errno through the setter into a result value. The last covers wrapping and unwrapping without
 * stored state.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/error.h"

namespace err = platform::err;
namespace hr = platform::hr;
namespace fs = std::filesystem;

TEST(ErrorCodes, ErrnoMapsToTheCodesTheGameCompares) {
    struct case_t { int e; err::code_t want; };
    const case_t cases[] = {
        {0, 0},
        {ENOENT, 2},   // file not found
        {ENOTDIR, 3},  // path not found
        {EACCES, 5},
        {EPERM, 5},
        {EISDIR, 5},
        {EROFS, 19},  // write protect: not retried like access denied
        {EBUSY, 32},
        {ETXTBSY, 32},
        {EAGAIN, 33},
        {ENOSPC, 112},
        {EEXIST, 80},
        {ENAMETOOLONG, 206},
        {ENOTEMPTY, 145},
        {EINVAL, 87},
        {ENOMEM, 8},
        {EMFILE, 4},
        {ENFILE, 4},
        {EBADF, 6},
        {ERANGE, 122},
        {EIO, 31},
        {ETIMEDOUT, 1460},
        {ECANCELED, 1223},
        {EXDEV, 31},     // no closer code: general failure
        {123456, 31},    // unknown
        {-1, 31},
    };
    for (const case_t& c : cases) EXPECT_EQ(err::from_errno(c.e), c.want) << "errno " << c.e;
}

// errno alone cannot tell a missing folder on the way; the path can.
TEST(ErrorCodes, MissingFolderOnTheWayIsPathNotFound) {
    // The process id in the name keeps two runs at the same time out of each other's folder.
    const fs::path dir = fs::temp_directory_path() / ("error_test_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "file.txt") << "x";

    struct case_t { fs::path target; int e; err::code_t want; };
    // The parent folder decides the ENOENT rows: dir exists, so absent.txt is a missing file,
    // while no_folder does not, so the same errno becomes path_not_found. An empty path counts as
    // a missing path. The EACCES row shows that a missing parent does not override other errors.
    const case_t cases[] = {
        {dir / "absent.txt", ENOENT, err::file_not_found},
        {dir / "no_folder" / "absent.txt", ENOENT, err::path_not_found},
        {dir / "file.txt" / "absent.txt", ENOTDIR, err::path_not_found},
        {fs::path(), ENOENT, err::path_not_found},
        {"relative_name.txt", ENOENT, err::file_not_found},
        {dir / "no_folder" / "absent.txt", EACCES, err::access_denied},
    };
    for (const case_t& c : cases) EXPECT_EQ(err::from_errno(c.e, c.target), c.want) << c.target;

    // As a writer meets it: creating a file in a folder that is not there.
    const fs::path target = dir / "no_folder" / "new.txt";
    // O_CREAT makes the file but never its parent folders, so this open fails with ENOENT.
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT, 0644);
    // Saved at once and put back below, since the assertion between may run library code that
    // changes errno.
    const int e = errno;
    ASSERT_EQ(fd, -1);
    errno = e;
    EXPECT_EQ(err::set_last_error_from_errno(target), err::path_not_found);
    EXPECT_EQ(err::last_error(), err::path_not_found);
    fs::remove_all(dir);
}

TEST(ErrorCodes, LastErrorIsPerThread) {
    err::set_last_error(err::sharing_violation);
    // 99 differs from success, so the check after the join proves that the thread read a fresh
    // value of its own.
    err::code_t seen_in_thread = 99;
    std::thread([&] {
        seen_in_thread = err::last_error();
        // Gives the thread a different last error, which must not replace the sharing_violation
        // stored by the main thread.
        errno = ENOSPC;
        err::set_last_error_from_errno();
    }).join();
    EXPECT_EQ(seen_in_thread, err::success);
    EXPECT_EQ(err::last_error(), err::sharing_violation);

    errno = EBUSY;
    EXPECT_EQ(err::set_last_error_from_errno(), err::sharing_violation);
    // EBUSY became code 32, which is 0x20, and the wrapper puts 0x8007 in the upper half.
    EXPECT_EQ(hr::from_last_error(), static_cast<hr::result_t>(0x80070020u));
    // With no error stored the result is still a failure, so a caller on its error path cannot
    // return success by accident.
    err::set_last_error(err::success);
    EXPECT_EQ(hr::from_last_error(), hr::e_fail);
}

TEST(ErrorCodes, HresultWrapping) {
    struct case_t { err::code_t code; std::uint32_t want; };
    // A plain code lands in the low 16 bits: 122 is 0x7A and gives 0x8007007A, 1359 is 0x54F and
    // gives 0x8007054F. Zero stays zero, and values with the top bit set pass through, so wrapping
    // twice does no harm.
    const case_t cases[] = {
        {0, 0},
        {5, 0x80070005u},
        {122, 0x8007007Au},
        {1359, 0x8007054Fu},
        {0x80004005u, 0x80004005u},  // already an HRESULT
        {0x8007000Eu, 0x8007000Eu},
    };
    for (const case_t& c : cases)
        EXPECT_EQ(static_cast<std::uint32_t>(hr::from_win32(c.code)), c.want) << c.code;

    EXPECT_EQ(hr::to_win32(hr::e_accessdenied), 5u);
    EXPECT_EQ(hr::to_win32(hr::from_win32(err::insufficient_buffer)), err::insufficient_buffer);
    EXPECT_EQ(hr::to_win32(hr::e_fail), 0u);  // not a system error code
    EXPECT_EQ(hr::to_win32(hr::s_ok), 0u);
    EXPECT_TRUE(hr::failed(hr::from_win32(err::access_denied)));
    EXPECT_TRUE(hr::succeeded(hr::from_win32(err::success)));
}
