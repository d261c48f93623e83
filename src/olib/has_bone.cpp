/*
 * Combines the parent's state with the node's bone separately in each pass, so a bone changed
 * between passes affects only the later one.
 */
#include "olib/has_bone.h"

#include <utility>

namespace orvik::draw {

void has_bone_t::draw_unsorted(const state_t& state) {
    const state_t context(state, bone_);
    prepare_bone(context);
}

void has_bone_t::draw_sorted(const state_t& state) {
    const state_t context(state, bone_);
    draw_bone(context);
}

void has_bone_t::prepare_bone(const state_t&) {}

void has_bone_t::set_transform(std::shared_ptr<const graphic::matrix_t> transform) {
    // Null is replaced here, so the stored transform is not null after this call.
    bone_.transform = transform ? std::move(transform) : transform::identity();
}

void has_bone_t::set_render_state(std::int32_t filter, std::int32_t blend) noexcept {
    bone_.filter = filter;
    bone_.blend = blend;
}

}  // namespace orvik::draw
