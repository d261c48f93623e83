/*
 * Turns a result code into text for log lines by trying three sources in order: the file layer's
 * names, the table of Direct3D and D3DX codes below, and a generic text with the number. The table
 * is constant and searched by exact code, so a lookup shares nothing between threads. The one text
 * built at run time lives in a buffer per thread, which the next unnamed failure on that thread
 * overwrites.
 */
#include "app/hresult_names.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "files/hresult_name.h"

namespace shell {

namespace {

using result_t = platform::hr::result_t;

// Facility 0x876 is Direct3D's; its successes have the top bit clear.
constexpr result_t d3d_error(std::uint32_t code) { return static_cast<result_t>(0x88760000u | code); }
// The top bit keeps the two kinds apart when the low numbers are close: d3d_error(2152) is
// 0x88760868, a failure, and d3d_status(2168) is 0x08760878, a success.
constexpr result_t d3d_status(std::uint32_t code) { return static_cast<result_t>(0x08760000u | code); }

// One row of the table; name points at a string literal, so a pointer handed out stays valid for
// the whole run.
struct name_t {
    result_t code;
    const char* name;
};

// Rows may stand in any order because the search is linear, but of two rows with one code only the
// first would be found.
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

// Compares the full 32-bit code, facility and top bit included, so a bare low number such as 2152
// finds nothing.
const char* Direct3DResultName(result_t code) {
    for (const auto& n : direct3d_names)
        if (n.code == code) return n.name;
    return nullptr;
}

const char* HResultName(result_t code) {
    // The file layer's naming covers the system's messages and the COM
    // names; it ends in a bare "Error" or "Success" for anything else.
    const char* common = ::HResultName(code);
    // The texts are compared by content, since the bare words are the sign that the file layer
    // knew no name. Returning them at once would hide the Direct3D names.
    if (std::strcmp(common, "Error") != 0 && std::strcmp(common, "Success") != 0) return common;
    if (const char* name = Direct3DResultName(code)) return name;
    // Unnamed successes leave here, so the number is printed for failures only.
    if (platform::hr::succeeded(code)) return "Success";
    // The pointer outlives the call because the buffer belongs to the thread. Two unnamed failures
    // in one print call would both show the later text, so copy the first. The longest text, such
    // as "Error (0x88760001)", takes 18 characters and the zero.
    thread_local char buffer[32];
    std::snprintf(buffer, sizeof buffer, "Error (0x%08x)", static_cast<unsigned>(code));
    return buffer;
}

}  // namespace shell
