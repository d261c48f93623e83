// The built-in English texts of the three numbered interface text tables.
// A language pack overrides them text by text; whatever it leaves out is
// read from here. The numbers are an interface: other parts ask for texts
// only by table and number.
#pragma once

#include <cstdint>

namespace UiText {

// count pointers to constant texts; an element may be null, which a lookup
// returns as no text at all (not as an empty text).
struct builtin_texts_t {
    const char16_t* const* texts = nullptr;
    std::uint32_t count = 0;

    // Element index, or null when index is not below count.
    const char16_t* at(std::uint32_t index) const { return index < count ? texts[index] : nullptr; }
};

namespace builtin {

extern const builtin_texts_t system_texts;    // 261 texts
extern const builtin_texts_t saveload_texts;  // 63 texts
extern const builtin_texts_t app_texts;       // 16 texts

}  // namespace builtin

}  // namespace UiText
