#include <gtest/gtest.h>

#include "gpu_test_fixture.h"

namespace gpu_test {
namespace {

// The offscreen driver makes no cursors: the device offers no colour
// hardware cursor there, refuses one, and never reports one shown, so the
// game draws its own.
TEST_F(gpu_fixture, WithoutColourCursorsTheHardwareCursorIsRefused) {
    ASSERT_EQ(device->caps().cursor_caps & cursorcaps::color, 0u);
    std::shared_ptr<surface_t> cell;
    ASSERT_EQ(device->create_offscreen_plain_surface(8, 8, fmt::a8r8g8b8, pool::default_, cell), ok);
    EXPECT_EQ(device->set_cursor_properties(0, 0, *cell), invalid_call);
    EXPECT_FALSE(device->show_cursor(true));
    EXPECT_FALSE(device->show_cursor(false)) << "nothing was there to show";
}

}  // namespace
}  // namespace gpu_test
