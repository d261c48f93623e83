// Shader effects through the device owner: loading and its failures, finding
// by path, the one current effect, and resets reaching every effect.
#include "graphics/d3d_effect.h"

#include "files/hresult_name.h"
#include "graphics_fixture.h"

namespace {

namespace gpu = platform::gpu;
using graphics::D3DEffect;

// The broken-file test searches this text for the statement that writes `frag_colour`. If its
// spelling changes, `find` gives npos and `replace` throws. The default of `Colour` is opaque red.
constexpr const char* flat_effect = R"(effect 1
param float4 Colour 1 0 0 1
technique Flat
pass P0
vertex
void main() { gl_Position = clip_position(vec4(a_position.xyz, 1.0)); }
end vertex
fragment
void main() { frag_colour = Colour; }
end fragment
)";

class D3DEffectTest : public GraphicsTest {
protected:
    // A test may end with effects still loaded, as the two-effect test does with `second`, so they
    // go before the base fixture is torn down.
    void TearDown() override {
        graphics::DestroyAllEffects();
        GraphicsTest::TearDown();
    }
    std::u16string effect_file(const std::string& name, const std::string& text) {
        return write_file(name, std::vector<std::uint8_t>(text.begin(), text.end()));
    }
    // A failed load is recorded with the log but doesn't stop the test, so callers must check the
    // pointer before using it.
    D3DEffect* load(const std::u16string& path) {
        D3DEffect* e = nullptr;
        EXPECT_EQ(graphics::LoadEffect(&e, path.c_str()), gpu::ok) << log_utf8();
        return e;
    }
};

TEST_F(D3DEffectTest, LoadNamesTheEffectAndFindTakesThePathInAnyCase) {
    const std::u16string path = effect_file("Flat.fx", flat_effect);
    D3DEffect* e = load(path);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->name, u"Flat.fx");
    EXPECT_EQ(graphics::FindEffect(path.c_str()), e);
    std::u16string other_case = path;
    // Only ASCII letters change: 'a' (97) minus 32 is 'A' (65). Directory names change too, so the
    // lookup has to ignore case along the whole path.
    for (auto& c : other_case)
        if (c >= u'a' && c <= u'z') c = char16_t(c - 32);
    EXPECT_EQ(graphics::FindEffect(other_case.c_str()), e);
    EXPECT_EQ(graphics::FindEffect(u"Flat.fx"), nullptr);  // not by file name alone
    // One load holds one reference, so the single Release below returns 0 and the path can no
    // longer be found.
    EXPECT_EQ(e->reference_count, 1);
    EXPECT_EQ(e->Release(), 0);
    EXPECT_EQ(graphics::FindEffect(path.c_str()), nullptr);
}

TEST_F(D3DEffectTest, MissingAndBrokenFilesLeaveNoEffect) {
    // The pointer starts as 1, not null, so the check after the call proves that a failed load
    // writes null. It is never dereferenced.
    D3DEffect* e = reinterpret_cast<D3DEffect*>(1);
    const std::u16string missing = platform::text::utf8_to_utf16((home_ / "data" / "none.fx").string());
    EXPECT_EQ(graphics::LoadEffect(&e, missing.c_str()), gpu::e_outofmemory);
    EXPECT_EQ(e, nullptr);
    // The file layer names the missing file; the effect adds no line of its own.
    EXPECT_EQ(log_utf8().find(std::string(HResultName(gpu::e_outofmemory)) + " \""), std::string::npos) << log_utf8();

    std::string broken = flat_effect;
    // 21 is the length of the statement replaced. The effect text keeps its structure and only the
    // fragment shader refers to an unknown name, so the failure comes from the shader and gives
    // `e_fail`, not the missing file's code.
    broken.replace(broken.find("frag_colour = Colour;"), 21, "frag_colour = NoSuchColour;");
    const std::u16string path = effect_file("broken.fx", broken);
    EXPECT_EQ(graphics::LoadEffect(&e, path.c_str()), gpu::e_fail);
    EXPECT_EQ(e, nullptr);
    EXPECT_EQ(graphics::EffectCount(), 0u);
    const std::string log = log_utf8();
    EXPECT_NE(log.find("technique Flat pass P0: fragment shader:"), std::string::npos) << log;
    EXPECT_NE(log.find("NoSuchColour"), std::string::npos) << log;
    EXPECT_NE(log.find(std::string(": ") + HResultName(gpu::e_fail) + " \"" + (home_ / "data" / "broken.fx").string() + "\""),
              std::string::npos) << log;

    // With the thread's log switch off the compiler's text stays out; the
    // path line is the debugger's and still comes.
    orvik::LOG::set_thread_log_switch(0);
    // A fresh name is needed because the log already holds `NoSuchColour` from the first failure.
    // Both old and new names are 12 characters long.
    broken.replace(broken.find("NoSuchColour"), 12, "OtherMissing");
    const std::u16string second = effect_file("second.fx", broken);
    EXPECT_EQ(graphics::LoadEffect(&e, second.c_str()), gpu::e_fail);
    // The switch belongs to the thread, so it is put back on before the test goes on.
    orvik::LOG::set_thread_log_switch(1);
    EXPECT_EQ(log_utf8().find("OtherMissing"), std::string::npos);
}

TEST_F(D3DEffectTest, ASecondBeginEndsTheFirstAndNamesIt) {
    D3DEffect* first = load(effect_file("first.fx", flat_effect));
    D3DEffect* second = load(effect_file("second.fx", flat_effect));
    ASSERT_TRUE(first && second);
    ASSERT_EQ(first->Begin(), gpu::ok);
    EXPECT_EQ(graphics::CurrentEffect(), first);
    // Without this check, a name already in the log would satisfy the search after the second
    // Begin.
    EXPECT_EQ(log_utf8().find(": first.fx"), std::string::npos);
    ASSERT_EQ(second->Begin(), gpu::ok);
    EXPECT_EQ(graphics::CurrentEffect(), second);
    EXPECT_FALSE(first->effect->begun());
    EXPECT_NE(log_utf8().find(": first.fx"), std::string::npos) << log_utf8();
    // End of an effect that is not current leaves the current one.
    EXPECT_EQ(first->End(), gpu::invalid_call);
    EXPECT_EQ(graphics::CurrentEffect(), second);
    ASSERT_EQ(second->End(), gpu::ok);
    EXPECT_EQ(graphics::CurrentEffect(), nullptr);
    // Destroying the current effect ends it first.
    ASSERT_EQ(first->Begin(), gpu::ok);
    // The last reference goes while the effect is begun, so this Release must also clear the
    // current effect.
    EXPECT_EQ(first->Release(), 0);
    EXPECT_EQ(graphics::CurrentEffect(), nullptr);
}

// Filled by the reset hook, which receives its address as user data.
struct reset_watch_t {
    D3DEffect* effect = nullptr;
    std::vector<std::pair<int, bool>> phases;  // phase, effect still begun
};

TEST_F(D3DEffectTest, ADeviceResetReachesLostBeforeAndResetAfter) {
    D3DEffect* e = load(effect_file("Flat.fx", flat_effect));
    ASSERT_TRUE(e);
    ASSERT_EQ(e->Begin(), gpu::ok);
    reset_watch_t watch{e, {}};
    // The lambda captures nothing, so it can serve as a plain function pointer; its state arrives
    // through `data`.
    auto hook = [](std::int32_t phase, std::int32_t, void* data) {
        auto* w = static_cast<reset_watch_t*>(data);
        w->phases.emplace_back(phase, w->effect->effect->begun());
    };
    shell::AddDeviceResetHook(hook, &watch);
    ASSERT_EQ(shell::GetD3DApplication()->Reset(nullptr), gpu::ok);
    // The hook holds the address of a local, so it must be removed before `watch` goes out of
    // scope.
    shell::RemoveDeviceResetHook(hook, &watch);
    // Hooks run first and last: the effect was lost in between.
    ASSERT_EQ(watch.phases.size(), 2u);
    EXPECT_EQ(watch.phases[0], std::make_pair(0, true));
    EXPECT_EQ(watch.phases[1], std::make_pair(1, false));
    EXPECT_EQ(graphics::CurrentEffect(), nullptr);

    // After the reset the effect draws with its parameters.
    clear(0xFF000000);
    // Green differs from the file's default red, so a green pixel proves that the value set after
    // the reset reached the shader.
    const float green[4] = {0, 1, 0, 1};
    ASSERT_EQ(e->effect->set_vector("Colour", green, 4), gpu::ok);
    ASSERT_EQ(e->Begin(), gpu::ok);
    ASSERT_EQ(e->effect->begin_pass(0), gpu::ok);
    // Four corners make a strip of two triangles over the whole target. The diffuse value is 0 and
    // has no effect, since the fragment shader writes only `Colour`.
    const struct { float x, y, z; std::uint32_t c; } v[4] = {
        {-1, 1, 0.5f, 0}, {1, 1, 0.5f, 0}, {-1, -1, 0.5f, 0}, {1, -1, 0.5f, 0}};
    ASSERT_EQ(device().set_fvf(gpu::fvf::xyz | gpu::fvf::diffuse), gpu::ok);
    ASSERT_EQ(device().draw_primitive_up(gpu::pt::trianglestrip, 2, v, sizeof v[0]), gpu::ok);
    ASSERT_EQ(e->effect->end_pass(), gpu::ok);
    ASSERT_EQ(e->End(), gpu::ok);
    EXPECT_TRUE(near_argb(pixel(4, 4), 0xFF00FF00, 2));

    // The release destroys effects still held.
    e->AddRef();
    // The count is 2 here, so one Release would not destroy the effect. `e` must not be used after
    // this call.
    graphics::DestroyAllEffects();
    EXPECT_EQ(graphics::EffectCount(), 0u);
}

}  // namespace
