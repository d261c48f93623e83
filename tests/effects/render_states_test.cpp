// The effects' device-state savers on a real headless device: each writes
// its new value and puts the old one back once, several in the reverse order
// of setting; a saver whose read fails (or that has no device) writes
// nothing, then or at its end. The light slot switches its light off once.
#include <gtest/gtest.h>

#include <typeinfo>

#include "effects/engine/render_states.h"
#include "olib/device_fixture.h"

namespace {

namespace gpu = platform::gpu;
using olib_test::device_test_t;

// One saver type with the device's read and write of its state.
struct render_kind {
    using saver = RenderStateSaver;
    static constexpr gpu::get_kind_t kind = gpu::get_kind_t::render_state;
    static constexpr std::uint32_t state = gpu::rs::alpharef;
    static std::uint32_t get(gpu::device_t& d) {
        std::uint32_t v = 0;
        EXPECT_EQ(d.get_render_state(state, v), gpu::ok);
        return v;
    }
    static void put(gpu::device_t& d, std::uint32_t v) { d.set_render_state(state, v); }
};
struct sampler_kind {
    using saver = SamplerStateSaver;
    static constexpr gpu::get_kind_t kind = gpu::get_kind_t::sampler_state;
    static constexpr std::uint32_t state = gpu::samp::addressu;
    static std::uint32_t get(gpu::device_t& d) {
        std::uint32_t v = 0;
        EXPECT_EQ(d.get_sampler_state(0, state, v), gpu::ok);
        return v;
    }
    static void put(gpu::device_t& d, std::uint32_t v) { d.set_sampler_state(0, state, v); }
};
struct stage_kind {
    using saver = TextureStageStateSaver;
    static constexpr gpu::get_kind_t kind = gpu::get_kind_t::texture_stage_state;
    static constexpr std::uint32_t state = gpu::tss::colorop;
    static std::uint32_t get(gpu::device_t& d) {
        std::uint32_t v = 0;
        EXPECT_EQ(d.get_texture_stage_state(0, state, v), gpu::ok);
        return v;
    }
    static void put(gpu::device_t& d, std::uint32_t v) { d.set_texture_stage_state(0, state, v); }
};

// Each check runs for the three saver types.
template <typename Kind>
void check_set_and_restore(gpu::device_t& device) {
    using saver = typename Kind::saver;
    SCOPED_TRACE(typeid(saver).name());
    const std::uint32_t state = Kind::state;
    const auto get = [&device] { return Kind::get(device); };
    Kind::put(device, 3);
    {
        saver outer(state, 4);
        EXPECT_EQ(get(), 4u);
        EXPECT_EQ(outer.state(), state);
        EXPECT_EQ(outer.old_value(), 3u);
        saver inner;
        EXPECT_EQ(inner.state(), empty_saver_state) << "a saver made without a state holds none";
        inner.Set(state, 5);
        EXPECT_EQ(get(), 5u);
        EXPECT_EQ(inner.old_value(), 4u);
    }
    EXPECT_EQ(get(), 3u) << "the inner saver restores first, the outer one last";

    // Restore runs once: neither a second Restore nor the end writes again.
    {
        saver s(state, 6);
        s.Restore();
        EXPECT_EQ(get(), 3u);
        EXPECT_EQ(s.state(), empty_saver_state);
        Kind::put(device, 7);
        s.Restore();
        EXPECT_EQ(get(), 7u);
    }
    EXPECT_EQ(get(), 7u);

    // Setting a holding saver again restores first, then saves anew.
    {
        saver s(state, 1);
        s.Set(state, 2);
        EXPECT_EQ(s.old_value(), 7u);
        EXPECT_EQ(get(), 2u);
    }
    EXPECT_EQ(get(), 7u);
}

template <typename Kind>
void check_failed_read(gpu::device_t& device) {
    using saver = typename Kind::saver;
    SCOPED_TRACE(typeid(saver).name());
    const std::uint32_t state = Kind::state;
    Kind::put(device, 3);
    device.set_get_failure([state](gpu::get_kind_t kind, std::uint32_t a, std::uint32_t b) {
        // A render state comes first, a stage's or sampler's second.
        return kind == Kind::kind && (a == state || b == state);
    });
    {
        saver s(state, 4);
        EXPECT_EQ(s.state(), empty_saver_state);
        device.set_get_failure(nullptr);
        EXPECT_EQ(Kind::get(device), 3u) << "nothing written on set";
        Kind::put(device, 5);
    }
    EXPECT_EQ(Kind::get(device), 5u) << "nothing written on restore";

    // Without a device the saver stays empty as well.
    orvik::graphic::SetDevice(nullptr);
    {
        saver s(state, 6);
        EXPECT_EQ(s.state(), empty_saver_state);
        orvik::graphic::SetDevice(&device);
    }
    EXPECT_EQ(Kind::get(device), 5u);
}

using StateSaverTest = device_test_t;

TEST_F(StateSaverTest, SetsAndRestoresInReverseOrder) {
    check_set_and_restore<render_kind>(*device);
    check_set_and_restore<sampler_kind>(*device);
    check_set_and_restore<stage_kind>(*device);
}

TEST_F(StateSaverTest, FailedReadLeavesTheDeviceUntouched) {
    check_failed_read<render_kind>(*device);
    check_failed_read<sampler_kind>(*device);
    check_failed_read<stage_kind>(*device);
}

using LightSlotTest = device_test_t;

TEST_F(LightSlotTest, DisableSwitchesTheHeldLightOffOnce) {
    const auto enabled = [this](std::uint32_t index) {
        bool on = false;
        EXPECT_EQ(device->get_light_enable(index, on), gpu::ok);
        return on;
    };
    device->light_enable(2, true);
    device->light_enable(3, true);

    // Without a device the slot keeps its light.
    LightSlot slot{3};
    orvik::graphic::SetDevice(nullptr);
    slot.Disable();
    EXPECT_EQ(slot.index, 3);
    orvik::graphic::SetDevice(device.get());

    slot.Disable();
    EXPECT_EQ(slot.index, -1);
    EXPECT_FALSE(enabled(3));
    EXPECT_TRUE(enabled(2));

    // Holding none it touches no light.
    LightSlot none;
    none.Disable();
    EXPECT_EQ(none.index, -1);
    EXPECT_TRUE(enabled(2));
}

}  // namespace
