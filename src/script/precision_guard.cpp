/*
 * Forces the x87 precision field to 53 bits and later puts that same value back, not the caller's
 * earlier one, because the word is stored after the change.
 */
#include "script/precision_guard.h"

#if defined(__i386__) || defined(__x86_64__)
#include <fpu_control.h>
#define HALVORINE_HAS_X87 1
#endif

script_precision_t ScriptPrecisionSet() {
    script_precision_t kept;
#ifdef HALVORINE_HAS_X87
    fpu_control_t word;
    _FPU_GETCW(word);
    word = static_cast<fpu_control_t>((word & ~_FPU_EXTENDED) | _FPU_DOUBLE);
    _FPU_SETCW(word);
    kept.word = word;
    kept.set = true;
#endif
    return kept;
}

void ScriptPrecisionRewrite(const script_precision_t& kept) {
#ifdef HALVORINE_HAS_X87
    if (!kept.set) return;
    fpu_control_t word;
    _FPU_GETCW(word);
    // Takes only the precision bits from the kept word, so a rounding mode changed in between
    // survives.
    word = static_cast<fpu_control_t>((word & ~_FPU_EXTENDED) | (kept.word & _FPU_EXTENDED));
    _FPU_SETCW(word);
#else
    (void)kept;
#endif
}

ScriptPrecisionGuard::ScriptPrecisionGuard() : kept_(ScriptPrecisionSet()) {}
ScriptPrecisionGuard::~ScriptPrecisionGuard() { ScriptPrecisionRewrite(kept_); }

int ScriptFpuPrecisionField() {
#ifdef HALVORINE_HAS_X87
    fpu_control_t word;
    _FPU_GETCW(word);
    // Double is 0x200 in the word, giving 2.
    return static_cast<int>((word & _FPU_EXTENDED) >> 8);
#else
    return -1;
#endif
}
