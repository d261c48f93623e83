// System error codes. File and system failures keep the numeric codes the
// game logs and compares; errno values are mapped to them here, once.
#pragma once

#include <cstdint>
#include <filesystem>

namespace platform::err {

using code_t = std::uint32_t;

inline constexpr code_t success = 0;
inline constexpr code_t invalid_function = 1;
inline constexpr code_t file_not_found = 2;
inline constexpr code_t path_not_found = 3;
inline constexpr code_t too_many_open_files = 4;
inline constexpr code_t access_denied = 5;
inline constexpr code_t invalid_handle = 6;
inline constexpr code_t not_enough_memory = 8;
inline constexpr code_t invalid_data = 13;
inline constexpr code_t outofmemory = 14;
inline constexpr code_t write_protect = 19;
inline constexpr code_t not_ready = 21;
inline constexpr code_t crc = 23;
inline constexpr code_t seek = 25;
inline constexpr code_t write_fault = 29;
inline constexpr code_t read_fault = 30;
inline constexpr code_t gen_failure = 31;
inline constexpr code_t sharing_violation = 32;
inline constexpr code_t lock_violation = 33;
inline constexpr code_t handle_eof = 38;
inline constexpr code_t handle_disk_full = 39;
inline constexpr code_t not_supported = 50;
inline constexpr code_t file_exists = 80;
inline constexpr code_t invalid_parameter = 87;
inline constexpr code_t broken_pipe = 109;
inline constexpr code_t open_failed = 110;
inline constexpr code_t disk_full = 112;
inline constexpr code_t call_not_implemented = 120;
inline constexpr code_t insufficient_buffer = 0x7A;  // 122
inline constexpr code_t invalid_name = 123;
inline constexpr code_t dir_not_empty = 145;
inline constexpr code_t busy = 170;
inline constexpr code_t already_exists = 183;
inline constexpr code_t filename_exced_range = 206;
inline constexpr code_t more_data = 234;
inline constexpr code_t wait_timeout = 258;
inline constexpr code_t no_more_items = 259;
inline constexpr code_t directory = 267;
inline constexpr code_t operation_aborted = 995;
inline constexpr code_t io_pending = 997;
inline constexpr code_t noaccess = 998;
inline constexpr code_t invalid_flags = 1004;
inline constexpr code_t no_unicode_translation = 1113;
inline constexpr code_t not_found = 1168;
inline constexpr code_t cancelled = 1223;
inline constexpr code_t internal_error = 0x54F;  // 1359
inline constexpr code_t timeout = 1460;
inline constexpr code_t file_too_large = 223;
inline constexpr code_t unidentified_error = 1287;
inline constexpr code_t not_found_resource = 1812;  // resource data not found

// The code for an errno value; 0 gives success, anything unknown
// gen_failure. errno alone cannot tell a missing file from a missing folder
// on the way, so ENOENT gives file_not_found here and ENOTDIR (a file where
// a folder was expected) path_not_found. EROFS gives write_protect, not
// access_denied: a read-only mount does not clear up, so the save retries
// on access denied must not wait for it. EEXIST gives file_exists, what an
// exclusive create reports; folder creation reports already_exists itself.
code_t from_errno(int e);
// The same for a failure on target: ENOENT gives path_not_found when the
// folder that should hold target does not exist (or target is empty), as
// the writers rely on to create missing folders and try again.
code_t from_errno(int e, const std::filesystem::path& target);

// The calling thread's last error, as the layer's calls leave it.
code_t last_error();
void set_last_error(code_t code);
// Sets the last error from errno and returns it.
code_t set_last_error_from_errno();
code_t set_last_error_from_errno(const std::filesystem::path& target);

}  // namespace platform::err

namespace platform::hr {

using result_t = std::int32_t;

inline constexpr result_t s_ok = 0;
inline constexpr result_t s_false = 1;
inline constexpr result_t e_notimpl = static_cast<result_t>(0x80004001u);
inline constexpr result_t e_nointerface = static_cast<result_t>(0x80004002u);
inline constexpr result_t e_pointer = static_cast<result_t>(0x80004003u);
inline constexpr result_t e_abort = static_cast<result_t>(0x80004004u);
inline constexpr result_t e_fail = static_cast<result_t>(0x80004005u);
inline constexpr result_t e_unexpected = static_cast<result_t>(0x8000FFFFu);
inline constexpr result_t e_accessdenied = static_cast<result_t>(0x80070005u);
inline constexpr result_t e_handle = static_cast<result_t>(0x80070006u);
inline constexpr result_t e_outofmemory = static_cast<result_t>(0x8007000Eu);
inline constexpr result_t e_invalidarg = static_cast<result_t>(0x80070057u);
inline constexpr result_t e_bounds = static_cast<result_t>(0x8000000Bu);
inline constexpr result_t e_illegal_method_call = static_cast<result_t>(0x8000000Eu);

constexpr bool succeeded(result_t r) { return r >= 0; }
constexpr bool failed(result_t r) { return r < 0; }

// 0x8007xxxx for a system error code; 0 stays S_OK, and a value that is
// already an HRESULT (top bit set) passes through.
constexpr result_t from_win32(err::code_t code) {
    if (static_cast<std::int32_t>(code) <= 0) return static_cast<result_t>(code);
    return static_cast<result_t>((code & 0x0000FFFFu) | (7u << 16) | 0x80000000u);
}
// The system error code inside a 0x8007xxxx value, or 0 when it is not one.
constexpr err::code_t to_win32(result_t r) {
    return (static_cast<std::uint32_t>(r) & 0xFFFF0000u) == 0x80070000u ? (static_cast<std::uint32_t>(r) & 0xFFFFu) : 0u;
}
// The HRESULT of the calling thread's last error (E_FAIL when it is 0).
result_t from_last_error();

}  // namespace platform::hr
