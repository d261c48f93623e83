/*
 * Keeps the placement and look of two logic-kind effects. Setters only overwrite stored values,
 * and the trap's alpha is worked out from them on request.
 */
#include "effects/blocks/field_layouts.h"

#include <algorithm>

namespace efEffect {

CTrapEffect::CTrapEffect(const float* position_, float scale_, std::uint32_t colour_)
    : CEffect(effect_kind_logic, effect_group_ordinary, effect_group_ordinary, 0, 0),
      scale(scale_),
      colour(colour_) {
    std::copy_n(position_, 3, position);
}

void CTrapEffect::SetPosition(const float* position_) { std::copy_n(position_, 3, position); }
void CTrapEffect::SetScale(float scale_) { scale = scale_; }
void CTrapEffect::SetColor(std::uint32_t argb) { colour = argb; }
void CTrapEffect::SetVisible(std::int32_t shown) { visibility = shown; }

std::uint32_t CTrapEffect::EffectiveAlpha() const {
    // Visibility scales the colour's alpha, with 255 leaving it unchanged: alpha 128 at visibility
    // 128 gives 64, truncated. The 64-bit product cannot overflow, and the clamp turns a negative
    // visibility into 0.
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(std::int64_t(colour >> 24) * visibility / 255, 0, 255));
}

CFieldMark::CFieldMark(const float* position_, float scale_, std::int32_t mode)
    : CEffect(effect_kind_logic, effect_group_ordinary, effect_group_ordinary, 0, mode), scale(scale_) {
    std::copy_n(position_, 3, position);
}

void CFieldMark::SetPosition(const float* position_) { std::copy_n(position_, 3, position); }
void CFieldMark::SetScale(float scale_) { scale = scale_; }

}  // namespace efEffect
