/*
 * Keeps each D3DEffect in one list from construction to destruction and remembers the one begun
 * last. LoadEffect constructs an effect, which registers itself, and has Load read and build it;
 * FindEffect then looks it up by path. Begin and End move the current-effect pointer around the
 * effect's own begin and end. List and pointer share the device lock, which is taken again by a
 * thread already holding it, so it must be recursive.
 */
#include "graphics/d3d_effect.h"

#include <mutex>
#include <string_view>
#include <vector>

#include "app/d3d_application.h"
#include "app/log_lines.h"
#include "files/binvalue.h"
#include "files/debug_print.h"
#include "files/hresult_name.h"
#include "graphics/d3d_texture.h"

namespace graphics {
namespace gpu = platform::gpu;
namespace {

// In creation order, so that resets and the release visit effects in the
// order they were made.
std::vector<D3DEffect*>& registry() {
    static std::vector<D3DEffect*> r;
    return r;
}
D3DEffect*& current_effect() {
    static D3DEffect* current = nullptr;
    return current;
}

// Ends the current effect, naming it. Device lock held.
void end_current() {
    D3DEffect* current = current_effect();
    if (!current) return;
    DebugPrintW(u"%S: %s", "", current->log_name());
    (void)current->End();
}

}  // namespace

D3DEffect::D3DEffect() {
    std::lock_guard guard(shell::DeviceLock());
    registry().push_back(this);
}

D3DEffect::~D3DEffect() {
    // The current effect is ended while its effect object still exists; after the reset, End would
    // have nothing to call. End also clears the current pointer, so it does not outlive this
    // object.
    std::lock_guard guard(shell::DeviceLock());
    if (current_effect() == this) end_current();
    effect.reset();
    auto& r = registry();
    std::erase(r, this);
}

std::int32_t D3DEffect::Release() {
    const std::int32_t left = --reference_count;
    if (left == 0) delete this;
    return left;
}

std::u16string D3DEffect::log_name() const { return name ? *name : std::u16string(u"(no name)"); }

hresult_t D3DEffect::Load(const char16_t* path) {
    // The old effect goes first, so a failed load leaves none. source_path is set only after a
    // successful build, and FindEffect skips effects without one.
    effect.reset();
    const file_data_t data = orvik::LoadFile(path);
    if (!data || data.size == 0) return gpu::e_outofmemory;
    gpu::device_t* device = shell::GetD3DDevice();
    hresult_t hr = gpu::e_fail;
    std::string errors;
    if (device) {
        const std::string_view text(reinterpret_cast<const char*>(data.data.get()), data.size);
        hr = platform::effect::create_effect(*device, text, effect, errors);
    }
    if (!gpu::failed(hr)) {
        source_path = path;
        if (!name) (void)SetObjectName(name, FileNamePart(path));
        return hr;
    }
    // The GLSL log as one plain line; the writer checks the thread's switch.
    if (!errors.empty()) LogWriteNarrowLine(errors.c_str());
    DebugPrintW(u"%S: %S \"%s\"", "", HResultName(hr), NameOrNill(path));
    return hr;
}

hresult_t D3DEffect::Begin() {
    std::lock_guard guard(shell::DeviceLock());
    // Whatever was begun last is ended first, even this same effect. The pointer is set before the
    // effect's own begin, so this one is current even when that begin fails.
    end_current();
    current_effect() = this;
    if (!effect) return gpu::e_fail;
    std::uint32_t passes = 0;
    return effect->begin(passes);
}

hresult_t D3DEffect::End() {
    std::lock_guard guard(shell::DeviceLock());
    if (current_effect() == this) current_effect() = nullptr;
    return effect ? effect->end() : gpu::e_fail;
}

hresult_t LoadEffect(D3DEffect** out, const char16_t* path) {
    if (!out) return gpu::e_invalidarg;
    *out = nullptr;
    D3DEffect* e = new D3DEffect();
    const hresult_t hr = e->Load(path);
    if (gpu::failed(hr)) {
        // Drops the only reference, 1 to 0, so the destructor also takes the effect out of the
        // registry.
        e->Release();
        return hr;
    }
    *out = e;
    return hr;
}

D3DEffect* FindEffect(const char16_t* path) {
    if (!path) return nullptr;
    const std::u16string key = ToUpperPath(path);
    std::lock_guard guard(shell::DeviceLock());
    for (D3DEffect* e : registry())
        if (e->source_path && ToUpperPath(e->source_path->c_str()) == key) return e;
    return nullptr;
}

D3DEffect* CurrentEffect() {
    std::lock_guard guard(shell::DeviceLock());
    return current_effect();
}

std::size_t EffectCount() {
    std::lock_guard guard(shell::DeviceLock());
    return registry().size();
}

void EffectsLost() {
    std::lock_guard guard(shell::DeviceLock());
    for (D3DEffect* e : registry())
        if (e->effect) (void)e->effect->on_lost_device();
    // A lost device ends every begun effect; none stays current.
    current_effect() = nullptr;
}

void EffectsReset() {
    std::lock_guard guard(shell::DeviceLock());
    for (D3DEffect* e : registry())
        if (e->effect) (void)e->effect->on_reset_device();
}

void DestroyAllEffects() {
    // Each pass drops one reference of the oldest effect; at 0 its destructor erases it from the
    // list and the next comes to the front. Three references take three passes.
    std::lock_guard guard(shell::DeviceLock());
    while (!registry().empty()) registry().front()->Release();
}

}  // namespace graphics
