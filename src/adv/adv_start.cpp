#include "adv/adv_start.h"

#include <memory>

#include "adv/adv_runtime.h"
#include "adv/message_font.h"
#include "adv/scene_objects.h"
#include "adv/script_process.h"
#include "olib/scenario_services.h"
#include "script/script_host.h"

namespace adv {

namespace {

void reset_hook(std::int32_t, std::int32_t restored, void*) { UploadStagingTextures(restored != 0); }

// The scenario as the shell and the engine core reach it. The calls of the
// units not yet in the program keep the null answers and their log line.
class scenario_t final : public null_scenario_service_t {
public:
    bool system_flag(int flag) override { return GetSystemFlag(flag); }
    orvik::graphic::device_reset_hook_t device_reset_hook() override { return {&reset_hook, nullptr}; }
    void read_message_font() override { LoadMessageFont(); }
};

}  // namespace

void InstallAdvServices() {
    ResetSystemFlags();
    ScriptProcessCallbackHook = &ScriptProcessCallback;
    ScenarioService.install(std::make_shared<scenario_t>());
}

}  // namespace adv
