/*
 * Checks the text chosen for a result code: a system message first, then a Direct3D name, and a
 * generic text for codes that have neither.
 */
#include <gtest/gtest.h>

#include "files/hresult_name.h"

namespace hr = platform::hr;

TEST(HResultNames, Table) {
    const struct {
        hr::result_t code;
        const char* text;
    } cases[] = {
        {hr::e_fail, "Unspecified error"},  // the system's message wins over the name
        {static_cast<hr::result_t>(0x88760868u), "D3DERR_DEVICELOST"},
        {static_cast<hr::result_t>(0x8876017Cu), "D3DERR_OUTOFVIDEOMEMORY"},
        {static_cast<hr::result_t>(0x8876021Cu), "D3DERR_WASSTILLDRAWING"},
        {static_cast<hr::result_t>(0x88760384u), "D3DXFERR_BADOBJECT"},
        {static_cast<hr::result_t>(0x88760B54u), "D3DXERR_CANNOTMODIFYINDEXBUFFER"},
        {static_cast<hr::result_t>(0x88760B5Cu), "D3DXERR_CANNOTREMOVELASTITEM"},
        {static_cast<hr::result_t>(0x08760878u), "S_PRESENT_OCCLUDED"},
        {static_cast<hr::result_t>(0x0876086Fu), "D3DOK_NOAUTOGEN"},
        {static_cast<hr::result_t>(0x8899ABCDu), "Error (0x8899abcd)"},
        {static_cast<hr::result_t>(0x0000BEEFu), "Success"},
    };
    // Compares characters, not pointers. 0x8899ABCD has its top bit set and becomes an error text
    // with the code in hex; 0x0000BEEF has not and gives Success.
    for (const auto& c : cases) EXPECT_STREQ(HResultName(c.code), c.text) << std::hex << c.code;
    EXPECT_EQ(Direct3DResultName(hr::e_fail), nullptr);
}
