#include "files/hresult_name.h"

#include <string>

#include "files/hresult_message.h"

namespace {

namespace err = platform::err;
namespace hr = platform::hr;

struct hr_name_t {
    hr::result_t code;
    const char* name;
};

constexpr hr_name_t com_names[] = {
    {hr::s_ok, "S_OK"},
    {hr::s_false, "S_FALSE"},
    {hr::e_notimpl, "E_NOTIMPL"},
    {hr::e_nointerface, "E_NOINTERFACE"},
    {hr::e_pointer, "E_POINTER"},
    {hr::e_abort, "E_ABORT"},
    {hr::e_fail, "E_FAIL"},
    {hr::e_unexpected, "E_UNEXPECTED"},
    {hr::e_accessdenied, "E_ACCESSDENIED"},
    {hr::e_handle, "E_HANDLE"},
    {hr::e_outofmemory, "E_OUTOFMEMORY"},
    {hr::e_invalidarg, "E_INVALIDARG"},
    {hr::e_bounds, "E_BOUNDS"},
    {hr::e_illegal_method_call, "E_ILLEGAL_METHOD_CALL"},
};

struct error_name_t {
    err::code_t code;
    const char* name;
};

constexpr error_name_t error_names[] = {
    {err::file_not_found, "ERROR_FILE_NOT_FOUND"},
    {err::path_not_found, "ERROR_PATH_NOT_FOUND"},
    {err::too_many_open_files, "ERROR_TOO_MANY_OPEN_FILES"},
    {err::not_enough_memory, "ERROR_NOT_ENOUGH_MEMORY"},
    {err::invalid_data, "ERROR_INVALID_DATA"},
    {err::write_protect, "ERROR_WRITE_PROTECT"},
    {err::write_fault, "ERROR_WRITE_FAULT"},
    {err::read_fault, "ERROR_READ_FAULT"},
    {err::gen_failure, "ERROR_GEN_FAILURE"},
    {err::sharing_violation, "ERROR_SHARING_VIOLATION"},
    {err::lock_violation, "ERROR_LOCK_VIOLATION"},
    {err::handle_eof, "ERROR_HANDLE_EOF"},
    {err::handle_disk_full, "ERROR_HANDLE_DISK_FULL"},
    {err::not_supported, "ERROR_NOT_SUPPORTED"},
    {err::file_exists, "ERROR_FILE_EXISTS"},
    {err::disk_full, "ERROR_DISK_FULL"},
    {err::invalid_name, "ERROR_INVALID_NAME"},
    {err::already_exists, "ERROR_ALREADY_EXISTS"},
    {err::filename_exced_range, "ERROR_FILENAME_EXCED_RANGE"},
    {err::insufficient_buffer, "ERROR_INSUFFICIENT_BUFFER"},
    {err::no_unicode_translation, "ERROR_NO_UNICODE_TRANSLATION"},
    {err::not_found, "ERROR_NOT_FOUND"},
    {err::internal_error, "ERROR_INTERNAL_ERROR"},
    {err::timeout, "ERROR_TIMEOUT"},
    {err::file_too_large, "ERROR_FILE_TOO_LARGE"},
};

}  // namespace

const char* HResultName(hr::result_t code) {
    // The English message when there is one, else a name.
    thread_local std::string message;
    message = FormatHResultMessage(code);
    if (message != "Error" && message != "Success") return message.c_str();
    for (const hr_name_t& row : com_names)
        if (row.code == code) return row.name;
    if (const err::code_t wrapped = hr::to_win32(code); wrapped != 0)
        for (const error_name_t& row : error_names)
            if (row.code == wrapped) return row.name;
    return hr::failed(code) ? "Error" : "Success";
}
