// Device-state guards and snapshots on the device's shadow state: what a
// guard reads comes back, in reverse order; a failed read makes it inert;
// blends match their presets or restore exactly.
#include <gtest/gtest.h>

#include <vector>

#include "common/service_fakes.h"
#include "device_fixture.h"
#include "olib/device_guards.h"

namespace {

using namespace orvik::graphic;
namespace gpu = platform::gpu;
using olib_test::device_test_t;

using DeviceGuardsTest = device_test_t;

TEST_F(DeviceGuardsTest, NestedGuardsRestoreWhatEachReadInReverseOrder) {
    device->set_render_state(gpu::rs::zfunc, 8);
    {
        // A guard reads the current value, sets its own, and writes the read value back when it
        // ends. This one therefore holds 8, and the inner one will hold the 5 set here.
        render_state_guard_t outer(gpu::rs::zfunc, 5);
        EXPECT_EQ(render_state(gpu::rs::zfunc), 5u);
        {
            render_state_guard_t inner(gpu::rs::zfunc, 7);
            EXPECT_EQ(render_state(gpu::rs::zfunc), 7u);
        }
        EXPECT_EQ(render_state(gpu::rs::zfunc), 5u) << "the inner guard puts back what the outer one set";
    }
    EXPECT_EQ(render_state(gpu::rs::zfunc), 8u);

    // Arrays of guards end from the last to the first: two guards of one
    // state leave the value the first one read.
    {
        // The first guard reads 8 and sets 2, the second reads 2 and sets 3. Ending in reverse
        // writes 2 and then 8; the other order would leave 2 behind.
        render_state_guard_t both[] = {{gpu::rs::zfunc, 2}, {gpu::rs::zfunc, 3}};
    }
    EXPECT_EQ(render_state(gpu::rs::zfunc), 8u);
}

TEST_F(DeviceGuardsTest, AFailedReadLeavesTheGuardInert) {
    device->set_render_state(gpu::rs::alpharef, 40);
    // Only reads of this one state fail; writes still work, so a guard that set its value
    // regardless would be noticed.
    device->set_get_failure([](gpu::get_kind_t kind, std::uint32_t a, std::uint32_t) {
        return kind == gpu::get_kind_t::render_state && a == gpu::rs::alpharef;
    });
    {
        render_state_guard_t guard(gpu::rs::alpharef, 99);
        EXPECT_FALSE(guard.read());
        // The failure is lifted first because the check below reads the same state through the
        // device.
        device->set_get_failure(nullptr);
        EXPECT_EQ(render_state(gpu::rs::alpharef), 40u) << "nothing set";
        // Changing the value while the guard lives tells an inert guard from one that writes back
        // the earlier 40.
        device->set_render_state(gpu::rs::alpharef, 41);
    }
    EXPECT_EQ(render_state(gpu::rs::alpharef), 41u) << "nothing restored";

    // No device: every guard is inert.
    SetDevice(nullptr);
    { render_state_guard_t guard(gpu::rs::alpharef, 3); }
    // The device returns only after the guard has ended, so both its start and its end ran without
    // one.
    SetDevice(device.get());
    EXPECT_EQ(render_state(gpu::rs::alpharef), 41u);
}

TEST_F(DeviceGuardsTest, SamplerFilterGuardSetsAndRestoresOnlyWhatItRead) {
    device->set_sampler_state(0, gpu::samp::minfilter, 3);
    device->set_sampler_state(0, gpu::samp::magfilter, 3);
    // Only the minification filter cannot be read, which shows that the guard treats its two
    // filters separately.
    device->set_get_failure([](gpu::get_kind_t kind, std::uint32_t, std::uint32_t state) {
        return kind == gpu::get_kind_t::sampler_state && state == gpu::samp::minfilter;
    });
    {
        sampler_filter_guard_t guard(1);
        device->set_get_failure(nullptr);
        EXPECT_EQ(sampler_state(gpu::samp::minfilter), 3u);
        EXPECT_EQ(sampler_state(gpu::samp::magfilter), 1u);
        // The guard never read this filter, so the 2 must survive its end, while the magnification
        // filter goes from 1 back to 3.
        device->set_sampler_state(0, gpu::samp::minfilter, 2);
    }
    EXPECT_EQ(sampler_state(gpu::samp::minfilter), 2u);
    EXPECT_EQ(sampler_state(gpu::samp::magfilter), 3u);
}

TEST_F(DeviceGuardsTest, PlainBlendMatchesPresetsAndRestoresUnmatchedValuesExactly) {
    device->set_render_state(gpu::rs::srcblend, gpu::blend::srcalpha);
    device->set_render_state(gpu::rs::destblend, gpu::blend::invsrcalpha);
    device->set_render_state(gpu::rs::blendop, gpu::blendop::add);
    EXPECT_EQ(current_blend()->index, 1) << "never preset 0";
    EXPECT_EQ(current_blend(), blend_preset(1));

    // No preset has this combination, so the capture gets index -1 and has to carry the three raw
    // values itself.
    device->set_render_state(gpu::rs::srcblend, gpu::blend::destcolor);
    device->set_render_state(gpu::rs::destblend, gpu::blend::zero);
    device->set_render_state(gpu::rs::blendop, gpu::blendop::max);
    const auto unmatched = current_blend();
    EXPECT_EQ(unmatched->index, -1);
    {
        // What the guard must put back here has no preset number, so restoring by index could not
        // work.
        blend_guard_t guard(6);
        EXPECT_EQ(current_blend()->index, 6);
    }
    EXPECT_EQ(render_state(gpu::rs::srcblend), gpu::blend::destcolor);
    EXPECT_EQ(render_state(gpu::rs::destblend), gpu::blend::zero);
    EXPECT_EQ(render_state(gpu::rs::blendop), gpu::blendop::max);
    // Presets are range-checked: 6 is accepted above and 7 throws.
    EXPECT_THROW(blend_preset(7), std::out_of_range);
}

TEST_F(DeviceGuardsTest, ExtendedBlendCaptureMatchesOnTheLowByteAndRestores) {
    blend_ex_preset(3)->apply();
    // The low byte of 0x101 is 1, so preset 3 is still recognised; comparing the whole word would
    // lose the match.
    device->set_render_state(gpu::rs::separatealphablendenable, 0x101);
    EXPECT_EQ(raw_blend_ex_t::capture()->index, 3) << "only the low byte of the separate-alpha state counts";

    blend_ex_preset(2)->apply();
    // One changed argument in the second texture stage is enough for preset 2 to match no longer.
    device->set_texture_stage_state(1, gpu::tss::alphaarg1, gpu::ta::diffuse);
    const auto before = raw_blend_ex_t::capture();
    EXPECT_EQ(before->index, -1);
    {
        blend_ex_guard_t guard(5);
        EXPECT_EQ(raw_blend_ex_t::capture()->index, 5);
        EXPECT_EQ(stage_state(1, gpu::tss::colorop), gpu::top::blendcurrentalpha);
    }
    EXPECT_TRUE(raw_blend_ex_t::capture()->same_state(*before));
    // Read from the device directly, so the restore is confirmed without relying on the capture
    // and its comparison.
    EXPECT_EQ(stage_state(1, gpu::tss::alphaarg1), gpu::ta::diffuse);
    EXPECT_EQ(default_blend_ex()->index, 1);
    EXPECT_TRUE(default_blend_ex()->same_state(*blend_ex_preset(1)));
    EXPECT_NE(default_blend_ex().get(), blend_ex_preset(1).get()) << "a record of its own";
}

TEST_F(DeviceGuardsTest, TransformAndCameraGuardsKeepTheDeviceOwnersCopy) {
    const matrix_t original = platform::math::translation(1, 2, 3);
    set_view(original);
    {
        transform_guard_t guard(transform_view);
        ASSERT_TRUE(guard.read());
        // The transform guard itself sets nothing, so the change is made here; it reaches both the
        // device and the cached copy, and both must come back. A restore of the device alone would
        // leave the cache with the scaling.
        set_view(platform::math::scaling(2, 2, 2));
        EXPECT_EQ(DeviceCache().view, platform::math::scaling(2, 2, 2));
    }
    EXPECT_EQ(transform(transform_view), original);
    EXPECT_EQ(DeviceCache().view, original) << "the restore writes the cached copy";

    SetWorldTransform(original);
    {
        // Unlike the guard above, this one also sets the identity when it starts, on the device
        // and in the cache.
        WorldTransformSaver saver;
        EXPECT_EQ(transform(transform_world), matrix_t::identity());
        EXPECT_EQ(DeviceCache().world, matrix_t::identity());
    }
    EXPECT_EQ(transform(transform_world), original);
    EXPECT_EQ(DeviceCache().world, original);

    DeviceCache().camera.eye = {1, 2, 3};
    DeviceCache().camera.inverse_screen_matrix = original;
    {
        // The camera values live in the cache and not in the device, so this guard keeps copies of
        // them and puts those back.
        camera_cache_guard_t guard;
        DeviceCache().camera.eye = {9, 9, 9};
        DeviceCache().camera.inverse_screen_matrix = matrix_t::identity();
    }
    EXPECT_EQ(DeviceCache().camera.eye, (vector3_t{1, 2, 3}));
    EXPECT_EQ(DeviceCache().camera.inverse_screen_matrix, original);
}

TEST_F(DeviceGuardsTest, SnapshotsSetTheirStateAndPutEverythingBack) {
    // Odd values everywhere the snapshots touch (the blend record keeps
    // only the low byte of the separate-alpha state).
    const std::vector<std::uint32_t> states = {22, 137, 139, 29, 28, 7, 14, 23, 195, 175, 15, 25, 24, 27,
                                               140, 35, 34, 48, 36, 37, 19, 20, 171, 206, 207, 208, 209, 60};
    // Each state gets a value of its own, so one restored to the wrong state would show. State 206
    // needs a value that fits in a byte: 1000 + 206 is 0x4B6 and would come back as 0xB6.
    const auto odd = [](std::uint32_t s) { return s == 206 ? 0x6Bu : 1000 + s; };
    for (std::uint32_t s : states) device->set_render_state(s, odd(s));
    for (std::uint32_t s : {1u, 2u, 4u, 5u, 6u, 7u, 10u}) device->set_sampler_state(0, s, 2000 + s);
    device->set_fvf(gpu::fvf::xyz | gpu::fvf::normal);
    gpu::light_t light;
    light.type = gpu::light_type::point;
    // A range that is easy to recognise; together with the enabled flag it later shows that the
    // light came back.
    light.range = 42;
    device->set_light(0, light);
    device->light_enable(0, true);
    std::shared_ptr<gpu::texture_t> texture;
    ASSERT_EQ(device->create_texture(4, 4, 1, 0, gpu::fmt::a8r8g8b8, gpu::pool::managed, texture), gpu::ok);
    device->set_texture(0, texture);
    // These settings must be in place before the scene snapshot starts, which turns 2 into
    // anisotropic and 0 into point.
    TextureFilterMin = 2;
    TextureFilterMag = 0;

    // Runs after each snapshot, so it also proves that the second one starts from the same odd
    // values as the first.
    const auto all_back = [&] {
        for (std::uint32_t s : states) EXPECT_EQ(render_state(s), odd(s)) << "render state " << s;
        for (std::uint32_t s : {1u, 2u, 4u, 5u, 6u, 7u, 10u}) EXPECT_EQ(sampler_state(s), 2000 + s) << "sampler " << s;
        std::uint32_t fvf = 0;
        device->get_fvf(fvf);
        EXPECT_EQ(fvf, gpu::fvf::xyz | gpu::fvf::normal);
        std::shared_ptr<gpu::texture_t> t;
        device->get_texture(0, t);
        EXPECT_EQ(t, texture);
        gpu::light_t l;
        bool on = false;
        device->get_light(0, l);
        device->get_light_enable(0, on);
        EXPECT_EQ(l.range, 42);
        EXPECT_TRUE(on);
    };
    {
        // Starting the snapshot both saves the current state and sets the one expected below; its
        // end puts the saved state back.
        device_state_snapshot_t snapshot;
        std::uint32_t fvf = 0;
        device->get_fvf(fvf);
        EXPECT_EQ(fvf, 0x44u);
        EXPECT_EQ(render_state(gpu::rs::zenable), 0u);
        EXPECT_EQ(render_state(gpu::rs::alphafunc), gpu::cmp::greater);
        EXPECT_EQ(sampler_state(gpu::samp::minfilter), 1u) << "point at display scale 1";
        EXPECT_EQ(sampler_state(gpu::samp::addressu), gpu::taddress::clamp);
        EXPECT_EQ(raw_blend_ex_t::capture()->index, 1);
        std::shared_ptr<gpu::texture_t> t;
        device->get_texture(0, t);
        // The texture is unbound while the snapshot lasts, and the same texture must be bound
        // again afterwards.
        EXPECT_EQ(t, nullptr);
    }
    all_back();
    {
        scene_state_snapshot_t snapshot;
        EXPECT_EQ(render_state(gpu::rs::lighting), 1u);
        EXPECT_EQ(sampler_state(gpu::samp::mipfilter), 0u);
        EXPECT_EQ(sampler_state(gpu::samp::minfilter), gpu::texf::anisotropic) << "the user's filter settings";
        EXPECT_EQ(sampler_state(gpu::samp::magfilter), gpu::texf::point);
        EXPECT_EQ(sampler_state(gpu::samp::maxanisotropy), 2u);
        // The scene may change what the snapshot only read.
        device->set_render_state(gpu::rs::fogenable, 1);
        // The ambient colour and the light are changed behind the snapshot's back, so they come
        // back only if it saved them and writes them out at its end.
        device->set_render_state(gpu::rs::ambient, 0xFF102030);
        device->set_light(0, gpu::light_t{});
        device->light_enable(0, false);
    }
    all_back();
}

TEST_F(DeviceGuardsTest, InvertedTextureColourSetsTheStagesAndTurnsShadersOff) {
    // Both values differ from what the inversion sets, so a restore that did nothing would be
    // seen.
    device->set_texture_stage_state(0, gpu::tss::colorop, gpu::top::modulate);
    device->set_texture_stage_state(1, gpu::tss::alphaarg2, gpu::ta::specular);
    {
        auto inversion = std::make_shared<std::optional<auto_invert_texture01_t>>();
        // The object is built in place, so its end comes with the last holder of the shared
        // pointer, here at the closing brace.
        inversion->emplace();
        EXPECT_EQ(stage_state(0, gpu::tss::constant), 0xFFFFFFFFu);
        // Subtraction takes the second argument from the first, and the first is the white
        // constant: a channel of 0.25 becomes 0.75.
        EXPECT_EQ(stage_state(0, gpu::tss::colorop), gpu::top::subtract);
        EXPECT_EQ(stage_state(0, gpu::tss::colorarg1), gpu::ta::constant);
        EXPECT_EQ(stage_state(1, gpu::tss::alphaarg2), gpu::ta::diffuse);
        EXPECT_EQ(stage_state(2, gpu::tss::colorop), gpu::top::disable);
        EXPECT_EQ(ShaderSwitch, 0);
    }
    // The shader switch is a global and not device state, yet it is put back together with the
    // stages.
    EXPECT_EQ(ShaderSwitch, 1);
    EXPECT_EQ(stage_state(0, gpu::tss::colorop), gpu::top::modulate);
    EXPECT_EQ(stage_state(1, gpu::tss::alphaarg2), gpu::ta::specular);
}

TEST_F(DeviceGuardsTest, CameraHolderCopiesOnlyWhenShared) {
    std::shared_ptr<raw_camera_t> empty;
    // A null holder receives a default camera, so the caller may write through the pointer
    // afterwards.
    camera_holder_t::make_unique(empty);
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, raw_camera_t{});

    auto a = make_camera({1, 2, 3, 0.1f, 0.2f, 10});
    auto b = a;
    // Two holders share the camera, so this one gets a copy; without it the write to x below would
    // reach b as well.
    camera_holder_t::make_unique(a);
    EXPECT_NE(a, b);
    a->x = 50;
    EXPECT_EQ(b->x, 1) << "the other holder keeps the old values";
    // Kept as a raw pointer on purpose: a second shared pointer would make the camera shared and
    // force the copy that must not happen.
    const raw_camera_t* own = a.get();
    camera_holder_t::make_unique(a);
    EXPECT_EQ(a.get(), own) << "held only here: unchanged";
}

TEST_F(DeviceGuardsTest, DefaultDrawFilterKeepsItsFirstAnswer) {
    // The first call fixes the answer for the process, so the scale is set before it; changing the
    // scale later has no effect. The fixture forgets the choice before and after each test.
    DisplayScale = 1.5;
    EXPECT_EQ(default_draw_filter(), 2);
    DisplayScale = 1.0;
    EXPECT_EQ(default_draw_filter(), 2);
}

TEST(FileTextureTest, LoadsWithTheMipLevelsTheSettingAllowsAndPutsTheCountBack) {
    std::vector<std::int32_t> levels_seen;
    bool fail = false;
    test_services::textures().load = [&](D3DTexture*& out, std::u16string_view name, std::uint32_t) -> result_t {
        // Records the level count in force during the load, the only moment at which the temporary
        // value can be seen.
        levels_seen.push_back(MipLevelCount);
        if (fail) return result_fail;
        out = new D3DTexture();
        out->name = std::u16string(name);
        return result_ok;
    };
    // Differs from both counts used while loading, 3 and 1, so a count left behind would be
    // noticed.
    MipLevelCount = 7;
    file_texture_t t(orvik::shared_wstring_t(u"pic\\a.png"), 3);
    MipMap = 1;
    t.load();
    ASSERT_TRUE(t.texture);
    EXPECT_EQ(t.texture->name, u"pic\\a.png");
    // With the setting off the load uses one level and not the three the texture asks for, which
    // gives the second recorded value.
    MipMap = 0;
    const auto first = t.texture;
    fail = true;
    t.load();
    EXPECT_EQ(t.texture, first) << "a failed load keeps what was loaded";
    EXPECT_EQ(levels_seen, (std::vector<std::int32_t>{3, 1}));
    EXPECT_EQ(MipLevelCount, 7) << "also after a failure";

    // The shared pointer drops one reference of the texture's own count.
    D3DTexture* raw = new D3DTexture();
    // The count goes from one to two here, and the end of the shared pointer takes it back to one.
    // Without the extra reference the texture would be gone before its count is read.
    raw->AddRef();
    { auto shared = share_texture(raw); }
    EXPECT_EQ(raw->reference_count, 1);
    raw->Release();
    // The hook refers to local variables, so it must be removed before they end. No fixture resets
    // the settings for this test, so they are put back by hand as well.
    test_services::textures().load = nullptr;
    MipMap = 1;
    MipLevelCount = 1;
}

TEST(ImageInfoTest, InformationFromMemoryAndNamedFiles) {
    // A null pointer, a length of zero and bytes that are no image each give an empty result.
    EXPECT_FALSE(image_info_from_memory(nullptr, 10));
    const std::uint8_t junk[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_FALSE(image_info_from_memory(junk, 0));
    EXPECT_FALSE(image_info_from_memory(junk, sizeof junk));

    std::vector<std::uint8_t> png;
    // The picture is encoded in memory, so the expected size of 5 by 3 is known without an image
    // file.
    ASSERT_TRUE(platform::image::encode_png(platform::image::picture_t::make(5, 3, gpu::fmt::a8r8g8b8), png));
    const auto info = image_info_from_memory(png.data(), png.size());
    ASSERT_TRUE(info);
    EXPECT_EQ(info->width, 5u);
    EXPECT_EQ(info->height, 3u);

    int loads = 0;
    // Serves the picture under one name and refuses the others, so the missing file below fails in
    // the file layer and not in the decoding.
    test_services::data_files().load = [&](std::u16string_view name, std::vector<std::uint8_t>& data) {
        ++loads;
        if (name != u"pic\\small.png") return false;
        data = png;
        return true;
    };
    EXPECT_FALSE(image_size_of_file(u""));
    EXPECT_EQ(loads, 0) << "an empty name never reaches the file layer";
    EXPECT_EQ(image_size_of_file(u"pic\\small.png"), std::make_pair(5u, 3u));
    EXPECT_FALSE(image_size_of_file(u"pic\\missing.png"));
    // The hook captures the local counter and picture by reference and must not outlive them.
    test_services::data_files().load = nullptr;
}

}  // namespace
