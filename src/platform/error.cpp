#include "platform/error.h"

#include <sys/stat.h>

#include <cerrno>

namespace platform::err {

namespace {

struct errno_code_t {
    int e;
    code_t code;
};

// A table, not a switch: several errno names share a value on some systems
// (EAGAIN and EWOULDBLOCK, ENOTSUP and EOPNOTSUPP), and the first row wins.
constexpr errno_code_t errno_codes[] = {
    {0, success},
    {ENOENT, file_not_found},
    {ENOTDIR, path_not_found},
    {EACCES, access_denied},
    {EPERM, access_denied},
    {EISDIR, access_denied},  // opening a folder as a file
    {EROFS, write_protect},
    {EBUSY, sharing_violation},
    {ETXTBSY, sharing_violation},
    // The layer meets EAGAIN from record locks taken without waiting.
    {EAGAIN, lock_violation},
    {EWOULDBLOCK, lock_violation},
    {EDEADLK, lock_violation},
    {ENOSPC, disk_full},
    {EDQUOT, disk_full},
    {EEXIST, file_exists},
    {ENAMETOOLONG, filename_exced_range},
    {ENOTEMPTY, dir_not_empty},
    {EINVAL, invalid_parameter},
    {ENOMEM, not_enough_memory},
    {EMFILE, too_many_open_files},
    {ENFILE, too_many_open_files},
    {EBADF, invalid_handle},
    {ERANGE, insufficient_buffer},
    {EIO, gen_failure},
    {ETIMEDOUT, timeout},
    {ECANCELED, cancelled},
    {EFBIG, file_too_large},
    {EPIPE, broken_pipe},
    {ENOSYS, not_supported},
    {ENOTSUP, not_supported},
    {EOPNOTSUPP, not_supported},
    {EILSEQ, no_unicode_translation},
};

thread_local code_t last_error_value = success;

bool is_folder(const std::filesystem::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

code_t from_errno(int e) {
    for (const errno_code_t& row : errno_codes)
        if (row.e == e) return row.code;
    return gen_failure;
}

code_t from_errno(int e, const std::filesystem::path& target) {
    if (e == ENOENT) {
        if (target.empty()) return path_not_found;
        // A relative name without a folder part lives in the working folder.
        const std::filesystem::path parent = target.parent_path();
        if (!parent.empty() && !is_folder(parent)) return path_not_found;
    }
    return from_errno(e);
}

code_t last_error() { return last_error_value; }

void set_last_error(code_t code) { last_error_value = code; }

code_t set_last_error_from_errno() {
    last_error_value = from_errno(errno);
    return last_error_value;
}

code_t set_last_error_from_errno(const std::filesystem::path& target) {
    // Read errno before anything else can touch it.
    const int e = errno;
    last_error_value = from_errno(e, target);
    return last_error_value;
}

}  // namespace platform::err

namespace platform::hr {

result_t from_last_error() {
    const err::code_t code = err::last_error();
    return code == err::success ? e_fail : from_win32(code);
}

}  // namespace platform::hr
