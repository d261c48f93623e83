// The HUD object that shows the battle field inverted while time stands
// still. A time stop keeps it alive; when the last one lets it go the field
// shows as before.
//
// Main thread only.
#pragma once

#include <memory>

#include "olib/pre_shared.h"

namespace orvik::UI {

class invert_field_t : public virtual virtual_t,
                       noncopyable,
                       public pre_shared::enable_pre_shared_from_this<invert_field_t> {
public:
    // Use make_invert_field.
    explicit invert_field_t(const std::shared_ptr<invert_field_t>& self);
    ~invert_field_t() override;
};

// Makes the field inversion through the pre-shared factory.
std::shared_ptr<invert_field_t> make_invert_field();

}  // namespace orvik::UI
