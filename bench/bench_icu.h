// The baseline of the text benches: one walk of a bare ICU character break
// iterator over a text, counting its clusters.
#pragma once

#include <cstdint>
#include <string>

#include "platform/icu_runtime.h"

inline long BareIcuClusterWalk(const std::u16string& text) {
    namespace icu = platform::icu;
    const auto& ta = icu::text_access();
    const auto& bi = icu::break_iteration();
    icu::error_t st = icu::zero_error;
    icu::text_t* ut = ta.open_uchars(nullptr, text.data(), static_cast<std::int64_t>(text.size()), &st);
    icu::break_iter_t* it = bi.open(icu::break_character, "root", nullptr, 0, &st);
    bi.set_utext(it, ut, &st);
    long n = 0;
    bi.first(it);
    while (bi.next(it) != icu::break_done) ++n;
    bi.close(it);
    ta.close(ut);
    return n;
}
