// The horizontal alignment of a menu row or column and the toolkit row
// flags it stands for: the choice menu's items and header and the list
// menu's columns share it.
#pragma once

#include <cstdint>

#include "olib/pre_shared.h"

namespace orvik::widget::Menu {

// Alignment codes.
namespace align {
inline constexpr std::int32_t left = -1, centre = 0, right = 1;
}

template <typename T = void>
struct align_t;

template <>
struct align_t<void> : public virtual virtual_t {
    align_t() = default;
    explicit align_t(std::int32_t value) : alignment(value) {}

    // 0 for left, centred text with the line-end rules for centre, right
    // text with them for right; any other code counts as centre.
    virtual std::uint32_t row_flags() const;

    std::int32_t alignment = align::centre;
};

// The alignment of one kind of owner (the owner may add its own flags).
template <typename T>
struct align_t : align_t<void> {
    using align_t<void>::align_t;
};

}  // namespace orvik::widget::Menu
