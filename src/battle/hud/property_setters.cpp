#include "battle/hud/property_setters.h"

namespace orvik::widget {

// The widgets' own setters already store only a changed value and advance
// the stamp once; these name the properties as the viewers use them.

font_text_t& set_text_alpha(font_text_t& text, double alpha) { return text.set_alpha(alpha); }

font_text_t& set_text_alignment(font_text_t& text, std::int32_t horizontal, std::int32_t vertical) {
    return text.set_align(horizontal, vertical);
}

image_gauge_t& set_gauge_alpha(image_gauge_t& gauge, double alpha) { return gauge.set_alpha(alpha); }

image_box_t& set_image_scale(image_box_t& image, float scale) { return image.set_scale({scale, scale}); }

image_box_t& set_image_alpha(image_box_t& image, double alpha) { return image.set_alpha(alpha); }

}  // namespace orvik::widget
