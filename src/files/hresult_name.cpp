/*
 * Finds a printable text for a result code by trying sources from the most readable to the least.
 * HResultName first asks FormatHResultMessage for a sentence, and goes on to the name tables only
 * when that gives one of its two fallback words. The COM names are matched by the whole value, the
 * system names by the unwrapped error code, and the Direct3D names through Direct3DResultName,
 * which callers can also use alone. What is left becomes "Success" or a hexadecimal number. The
 * tables are constant; the one piece of changing state is a string kept for each thread.
 */
#include "files/hresult_name.h"

#include <cstdint>
#include <string>

#include "platform/format.h"

#include "files/hresult_message.h"

namespace {

namespace err = platform::err;
namespace hr = platform::hr;

// A row matched against the complete HRESULT.
struct hr_name_t {
    hr::result_t code;
    const char* name;
};

// Consulted after the message lookup, so a code that has a message is shown by its sentence:
// hr::e_fail comes back as "Unspecified error", not as "E_FAIL".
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

// A row matched against a plain system error code, after the HRESULT wrapping is taken off; do not
// put HRESULT values in this table.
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

// Facility 0x876 is Direct3D's; its successes have the top bit clear.
constexpr hr::result_t d3d_error(std::uint32_t code) { return static_cast<hr::result_t>(0x88760000u | code); }
// The code is merged with OR, so it has to fit in the low 16 bits or it would disturb the
// facility. For example, d3d_status(2167) is 0x08760877, while d3d_error(2152) is 0x88760868,
// which is negative as a signed result.
constexpr hr::result_t d3d_status(std::uint32_t code) { return static_cast<hr::result_t>(0x08760000u | code); }

struct name_t {
    hr::result_t code;
    const char* name;
};

// Holds successes as well as failures, and the D3DX codes share the Direct3D facility. Codes are
// written in decimal and the helpers above build the full value.
constexpr name_t direct3d_names[] = {
    {d3d_status(2159), "D3DOK_NOAUTOGEN"},
    {d3d_status(2165), "S_NOT_RESIDENT"},
    {d3d_status(2166), "S_RESIDENT_IN_SHARED_MEMORY"},
    {d3d_status(2167), "S_PRESENT_MODE_CHANGED"},
    {d3d_status(2168), "S_PRESENT_OCCLUDED"},
    {d3d_error(380), "D3DERR_OUTOFVIDEOMEMORY"},
    {d3d_error(540), "D3DERR_WASSTILLDRAWING"},
    {d3d_error(2072), "D3DERR_WRONGTEXTUREFORMAT"},
    {d3d_error(2073), "D3DERR_UNSUPPORTEDCOLOROPERATION"},
    {d3d_error(2074), "D3DERR_UNSUPPORTEDCOLORARG"},
    {d3d_error(2075), "D3DERR_UNSUPPORTEDALPHAOPERATION"},
    {d3d_error(2076), "D3DERR_UNSUPPORTEDALPHAARG"},
    {d3d_error(2077), "D3DERR_TOOMANYOPERATIONS"},
    {d3d_error(2078), "D3DERR_CONFLICTINGTEXTUREFILTER"},
    {d3d_error(2079), "D3DERR_UNSUPPORTEDFACTORVALUE"},
    {d3d_error(2081), "D3DERR_CONFLICTINGRENDERSTATE"},
    {d3d_error(2082), "D3DERR_UNSUPPORTEDTEXTUREFILTER"},
    {d3d_error(2086), "D3DERR_CONFLICTINGTEXTUREPALETTE"},
    {d3d_error(2087), "D3DERR_DRIVERINTERNALERROR"},
    {d3d_error(2150), "D3DERR_NOTFOUND"},
    {d3d_error(2151), "D3DERR_MOREDATA"},
    {d3d_error(2152), "D3DERR_DEVICELOST"},
    {d3d_error(2153), "D3DERR_DEVICENOTRESET"},
    {d3d_error(2154), "D3DERR_NOTAVAILABLE"},
    {d3d_error(2155), "D3DERR_INVALIDDEVICE"},
    {d3d_error(2156), "D3DERR_INVALIDCALL"},
    {d3d_error(2157), "D3DERR_DRIVERINVALIDCALL"},
    {d3d_error(2160), "D3DERR_DEVICEREMOVED"},
    {d3d_error(2164), "D3DERR_DEVICEHUNG"},
    {d3d_error(2171), "D3DERR_UNSUPPORTEDOVERLAY"},
    {d3d_error(2172), "D3DERR_UNSUPPORTEDOVERLAYFORMAT"},
    {d3d_error(2173), "D3DERR_CANNOTPROTECTCONTENT"},
    {d3d_error(2174), "D3DERR_UNSUPPORTEDCRYPTO"},
    {d3d_error(2180), "D3DERR_PRESENT_STATISTICS_DISJOINT"},
    {d3d_error(900), "D3DXFERR_BADOBJECT"},
    {d3d_error(901), "D3DXFERR_BADVALUE"},
    {d3d_error(902), "D3DXFERR_BADTYPE"},
    {d3d_error(903), "D3DXFERR_NOTFOUND"},
    {d3d_error(904), "D3DXFERR_NOTDONEYET"},
    {d3d_error(905), "D3DXFERR_FILENOTFOUND"},
    {d3d_error(906), "D3DXFERR_RESOURCENOTFOUND"},
    {d3d_error(907), "D3DXFERR_BADRESOURCE"},
    {d3d_error(908), "D3DXFERR_BADFILETYPE"},
    {d3d_error(909), "D3DXFERR_BADFILEVERSION"},
    {d3d_error(910), "D3DXFERR_BADFILEFLOATSIZE"},
    {d3d_error(911), "D3DXFERR_BADFILE"},
    {d3d_error(912), "D3DXFERR_PARSEERROR"},
    {d3d_error(913), "D3DXFERR_BADARRAYSIZE"},
    {d3d_error(914), "D3DXFERR_BADDATAREFERENCE"},
    {d3d_error(915), "D3DXFERR_NOMOREOBJECTS"},
    {d3d_error(916), "D3DXFERR_NOMOREDATA"},
    {d3d_error(917), "D3DXFERR_BADCACHEFILE"},
    {d3d_error(2900), "D3DXERR_CANNOTMODIFYINDEXBUFFER"},
    {d3d_error(2901), "D3DXERR_INVALIDMESH"},
    {d3d_error(2902), "D3DXERR_CANNOTATTRSORT"},
    {d3d_error(2903), "D3DXERR_SKINNINGNOTSUPPORTED"},
    {d3d_error(2904), "D3DXERR_TOOMANYINFLUENCES"},
    {d3d_error(2905), "D3DXERR_INVALIDDATA"},
    {d3d_error(2906), "D3DXERR_LOADEDMESHASNODATA"},
    {d3d_error(2907), "D3DXERR_DUPLICATENAMEDFRAGMENT"},
    {d3d_error(2908), "D3DXERR_CANNOTREMOVELASTITEM"},
};

}  // namespace

// The pointer refers to a string literal, so unlike the result of HResultName it stays valid for
// the whole run and on other threads.
const char* Direct3DResultName(hr::result_t code) {
    for (const auto& n : direct3d_names)
        if (n.code == code) return n.name;
    return nullptr;
}

// The result points either to a literal or into the thread's own string, so callers must not free
// it. Two calls in one log statement would share that string; copy the first result before asking
// for the second.
const char* HResultName(hr::result_t code) {
    // The English message when there is one, else a name.
    thread_local std::string message;
    // This assignment happens on each call, even when a literal is returned in the end, so it
    // already invalidates a pointer handed out earlier.
    message = FormatHResultMessage(code);
    // The two fallback words mean that no row was found. They are compared by text, so a table
    // message spelled exactly like one of them would be taken for "unknown".
    if (message != "Error" && message != "Success") return message.c_str();
    for (const hr_name_t& row : com_names)
        if (row.code == code) return row.name;
    // Zero means there is no system code to look for. A nonzero code without a row is not an end
    // either: control goes on to the Direct3D names.
    if (const err::code_t wrapped = hr::to_win32(code); wrapped != 0)
        for (const error_name_t& row : error_names)
            if (row.code == wrapped) return row.name;
    if (const char* name = Direct3DResultName(code)) return name;
    // Must come after the name tables: 0x08760877 is a success too, and testing for success first
    // would hide "S_PRESENT_MODE_CHANGED".
    if (hr::succeeded(code)) return "Success";
    // The cast prints the bit pattern rather than a negative number; an unlisted 0x8004ABCD
    // becomes "Error (0x8004abcd)". The text is stored in the thread's string so that it outlives
    // this call.
    message = platform::format("Error (0x%08x)", static_cast<std::uint32_t>(code));
    return message.c_str();
}
