// Shader effects: an effect file loaded once and found again by its path,
// carried through device resets and destroyed at shutdown; the one effect
// between Begin and End is tracked, so that beginning another ends it.
// Callers use the effect object itself for techniques, passes and
// parameters. Everything here runs on the main thread; the registry and the
// current effect are kept under the device lock.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/effect.h"

using hresult_t = std::int32_t;

namespace graphics {

class D3DEffect {
public:
    // Registered, count 1, nothing loaded.
    D3DEffect();
    D3DEffect(const D3DEffect&) = delete;
    D3DEffect& operator=(const D3DEffect&) = delete;

    void AddRef() { ++reference_count; }
    // The count left; at 0 the effect is destroyed.
    std::int32_t Release();

    // Reads the file and builds the effect. Nothing read: E_OUTOFMEMORY
    // without a log line. A file that does not build (its GLSL does not
    // compile or link) is logged with the compiler's text, when the
    // thread's log switch is on, and then with its path, and fails as a
    // missing effect does, so callers fall back alike.
    hresult_t Load(const char16_t* path);
    // Makes this the current effect, ending (and naming in the log) the one
    // begun before; the effect's own begin.
    hresult_t Begin();
    // Clears the current effect when it is this one; the effect's own end.
    hresult_t End();
    // "(no name)" when none is set.
    std::u16string log_name() const;

    std::int32_t reference_count = 1;
    std::optional<std::u16string> source_path;
    std::optional<std::u16string> name;  // the file-name part unless set before loading
    std::unique_ptr<platform::effect::effect_t> effect;

private:
    friend void DestroyAllEffects();
    ~D3DEffect();
};

// A new registered effect loaded from `path` into *out; on failure none is
// left behind and *out is null.
hresult_t LoadEffect(D3DEffect** out, const char16_t* path);
// The first registered effect whose source path equals `path` ignoring
// letter case; no reference is added.
D3DEffect* FindEffect(const char16_t* path);
// The effect between Begin and End, or null.
D3DEffect* CurrentEffect();
std::size_t EffectCount();

// The device owner's reset and release reach every effect through these.
void EffectsLost();
void EffectsReset();
// Drops references until every effect is gone, whoever still holds them.
void DestroyAllEffects();

}  // namespace graphics
