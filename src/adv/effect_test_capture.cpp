/*
 * Hands the effect test an object that copies the screen into the scenario layer of the given
 * name, at priority 0 and full scale, and writes a failed copy's result code to the debug output.
 */
#include "adv/effect_test_capture.h"

#include <memory>

#include "adv/scene_objects.h"
#include "effects/scene/test_scene.h"
#include "olib/log_stream.h"

namespace adv {

namespace {

class layer_capture_t final : public trevane::effect_test_capture_t {
public:
    void capture_layer(const std::u16string& name) override {
        const hresult_t hr = CaptureScreenToLayer(name.c_str(), nullptr, 0, 1.0f);
        if (platform::hr::failed(hr)) DebugPrintf("EFFTEST_Capture: %08x", std::uint32_t(hr));
    }
};

}  // namespace

void InstallEffectTestCapture() { trevane::EffectTestCapture.install(std::make_shared<layer_capture_t>()); }

}  // namespace adv
