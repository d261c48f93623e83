// Placeholder: filled by the script-process unit.
#include "adv/script_process.h"

namespace adv {

CScriptProcess::CScriptProcess(std::int32_t depth) : CProcess("Script"), frame_depth(depth) {}
std::int32_t CScriptProcess::Update(double) { return 1; }
std::int32_t CScriptProcess::Draw() { return 1; }
std::int32_t CScriptProcess::WndProc(window_t, std::uint32_t, wparam_t, lparam_t) { return 1; }
std::int32_t ScriptProcessCallback(ScriptHost*, std::int32_t, std::int32_t, std::uint32_t) { return 1; }
script_runtime_t& ScriptRuntime() {
    static script_runtime_t state;
    return state;
}
ScriptAdvanceLock::ScriptAdvanceLock() : held_(true) { ++ScriptRuntime().advance_lock; }
void ScriptAdvanceLock::Release() {
    if (!held_) return;
    held_ = false;
    --ScriptRuntime().advance_lock;
}

}  // namespace adv
