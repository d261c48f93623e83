// Script code runs with the floating-point unit's precision field at 53 bits
// (double), whatever the caller had: the guard sets the field on entry and
// sets it again on every way out, so the caller also carries on with 53 bits.
// Only the x87 unit has such a field; elsewhere the guard does nothing.
#pragma once

// The unguarded form, for C functions the interpreter may leave by a long
// jump (which skips destructors): set on entry, rewrite before returning.
struct script_precision_t {
    unsigned word = 0;  // the control word as set on entry
    bool set = false;
};
script_precision_t ScriptPrecisionSet();
void ScriptPrecisionRewrite(const script_precision_t& kept);

class ScriptPrecisionGuard {
public:
    ScriptPrecisionGuard();
    ~ScriptPrecisionGuard();
    ScriptPrecisionGuard(const ScriptPrecisionGuard&) = delete;
    ScriptPrecisionGuard& operator=(const ScriptPrecisionGuard&) = delete;

private:
    script_precision_t kept_;
};

// The x87 precision field: 0 single, 2 double, 3 extended; -1 without an x87 unit.
int ScriptFpuPrecisionField();
