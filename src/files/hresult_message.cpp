/*
 * Turns a numeric result code into an English text by searching two constant tables. The form of
 * the code picks the table: small values and 0x8007xxxx values go to the system error table by
 * their low 16 bits, and the rest go to the HRESULT table by the whole value. When no row matches,
 * the sign of the code decides between two fixed words. HResultName in hresult_name.cpp recognises
 * those two words as "no text found", so both places must agree on their exact spelling. Nothing
 * here changes at run time.
 */
#include "files/hresult_message.h"

#include <cstdint>

namespace {

namespace err = platform::err;
namespace hr = platform::hr;

// One table row. The code is unsigned so that HRESULTs with the top bit set compare by bit
// pattern, without sign trouble; the text points to a string literal and needs no freeing.
struct message_t {
    std::uint32_t code;
    const char* text;
};

// System error codes; a 0x8007xxxx HRESULT and a small positive value are
// looked up here by their low 16 bits.
constexpr message_t system_messages[] = {
    {err::success, "The operation completed successfully."},
    {err::invalid_function, "Incorrect function."},
    {err::file_not_found, "The system cannot find the file specified."},
    {err::path_not_found, "The system cannot find the path specified."},
    {err::too_many_open_files, "The system cannot open the file."},
    {err::access_denied, "Access is denied."},
    {err::invalid_handle, "The handle is invalid."},
    {err::not_enough_memory, "Not enough memory resources are available to process this command."},
    {err::invalid_data, "The data is invalid."},
    {err::outofmemory, "Not enough memory resources are available to complete this operation."},
    {err::write_protect, "The media is write protected."},
    {err::not_ready, "The device is not ready."},
    {err::crc, "Data error (cyclic redundancy check)."},
    {err::seek, "The drive cannot locate a specific area or track on the disk."},
    {err::write_fault, "The system cannot write to the specified device."},
    {err::read_fault, "The system cannot read from the specified device."},
    {err::gen_failure, "A device attached to the system is not functioning."},
    {err::sharing_violation, "The process cannot access the file because it is being used by another process."},
    {err::lock_violation,
     "The process cannot access the file because another process has locked a portion of the file."},
    {err::handle_eof, "Reached the end of the file."},
    {err::handle_disk_full, "The disk is full."},
    {err::not_supported, "The request is not supported."},
    {err::file_exists, "The file exists."},
    {err::invalid_parameter, "The parameter is incorrect."},
    {err::broken_pipe, "The pipe has been ended."},
    {err::open_failed, "The system cannot open the device or file specified."},
    {err::disk_full, "There is not enough space on the disk."},
    {err::call_not_implemented, "This function is not supported on this system."},
    {err::insufficient_buffer, "The data area passed to a system call is too small."},
    {err::invalid_name, "The filename, directory name, or volume label syntax is incorrect."},
    {err::dir_not_empty, "The directory is not empty."},
    {err::busy, "The requested resource is in use."},
    {err::already_exists, "Cannot create a file when that file already exists."},
    {err::filename_exced_range, "The filename or extension is too long."},
    {err::file_too_large, "The file size exceeds the limit allowed and cannot be saved."},
    {err::more_data, "More data is available."},
    {err::wait_timeout, "The wait operation timed out."},
    {err::no_more_items, "No more data is available."},
    {err::directory, "The directory name is invalid."},
    {err::operation_aborted, "The I/O operation has been aborted because of either a thread exit or an application request."},
    {err::io_pending, "Overlapped I/O operation is in progress."},
    {err::noaccess, "Invalid access to memory location."},
    {err::invalid_flags, "Invalid flags."},
    {err::no_unicode_translation, "No mapping for the Unicode character exists in the target multi-byte code page."},
    {err::not_found, "Element not found."},
    {err::cancelled, "The operation was canceled by the user."},
    {err::internal_error, "An internal error occurred."},
    {err::timeout, "This operation returned because the timeout period expired."},
    {err::unidentified_error, "Insufficient information exists to identify the cause of failure."},
    {err::not_found_resource, "The specified image file did not contain a resource section."},
};

// HRESULTs of their own.
constexpr message_t hresult_messages[] = {
    {static_cast<std::uint32_t>(hr::e_notimpl), "Not implemented"},
    {static_cast<std::uint32_t>(hr::e_nointerface), "No such interface supported"},
    {static_cast<std::uint32_t>(hr::e_pointer), "Invalid pointer"},
    {static_cast<std::uint32_t>(hr::e_abort), "Operation aborted"},
    {static_cast<std::uint32_t>(hr::e_fail), "Unspecified error"},
    {static_cast<std::uint32_t>(hr::e_unexpected), "Catastrophic failure"},
    {static_cast<std::uint32_t>(hr::e_bounds), "The operation attempted to access data outside the valid range"},
    {static_cast<std::uint32_t>(hr::e_illegal_method_call), "A method was called at an unexpected time."},
};

// Linear search in table order, so if a code were listed twice the earlier row would win. Taking
// the array by reference lets the compiler deduce N, so adding a row needs no separate count.
template <std::size_t N>
const char* hresult_message_find(const message_t (&table)[N], std::uint32_t code) {
    for (const message_t& m : table)
        if (m.code == code) return m.text;
    // Null tells the caller to use its fallback word; it is not an error.
    return nullptr;
}

}  // namespace

std::string FormatHResultMessage(platform::hr::result_t code) {
    // The range and mask tests below need the unsigned bit pattern: as a signed number, a failure
    // code is negative and would pass a plain "<= 0xFFFF" test.
    const auto u = static_cast<std::uint32_t>(code);
    const char* text = nullptr;
    // For example, 0x80070005 is searched as 5 in the system table, the same as a plain 5.
    // 0x00070005 is not unwrapped, because its upper half is not 0x8007; it is searched whole
    // among the HRESULTs, has no row there and ends as "Success".
    if (u <= 0xFFFFu)
        text = hresult_message_find(system_messages, u);
    else if ((u & 0xFFFF0000u) == 0x80070000u)
        text = hresult_message_find(system_messages, u & 0xFFFFu);
    else
        text = hresult_message_find(hresult_messages, u);
    if (text) return text;
    // The sign is taken from the original signed code, since u cannot be negative. Change these
    // words only together with the comparison in HResultName.
    return code < 0 ? "Error" : "Success";
}
