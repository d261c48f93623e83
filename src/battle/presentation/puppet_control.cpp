/*
 * Makes live puppets and carries control calls through to them. One factory works from a name and
 * one from an effect id, and the service at the end chooses between them by kind. The other
 * functions start from a node, a handle or a live puppet and give an empty result when what they
 * need is absent.
 */
#include "battle/presentation/puppet_control.h"

#include "olib/pre_shared.h"
#include "platform/format.h"

namespace orvik::puppet {

std::shared_ptr<implement_t> implement_t::make(puppet_t* owner, char kind, const shared_wstring_t& name,
                                               float base_scale, float scale_factor, bool fast_turn) {
    // Made with its constructed flag in front: a constructor that throws
    // frees the blocks without running the destructor.
    return pre_shared::make_shared<implement_t>(owner, kind, name, base_scale, scale_factor, fast_turn);
}

std::shared_ptr<implement_t> implement_t::make_effect(puppet_t* owner, std::int32_t effect_id, bool keep_running,
                                                      std::int32_t variant, float extra_a, float extra_b,
                                                      float scale_factor) {
    // The id becomes the puppet's name: 12 gives ".EFFECT_12".
    const shared_wstring_t name(platform::format(std::u16string_view(u".EFFECT_%d"), effect_id));
    return pre_shared::make_shared<implement_t>(owner, 'E', name, 1.0f, scale_factor, false, effect_id,
                                                keep_running, variant, extra_a, extra_b);
}

// Null for an expired node and for one that is not a live puppet; otherwise the result shares
// ownership and keeps the puppet alive while held.
std::shared_ptr<implement_t> implement_t::from_node(const std::weak_ptr<UpdateV2::node_t>& node) {
    return std::dynamic_pointer_cast<implement_t>(node.lock());
}

// The plain pointer does not keep the puppet alive, so it must not outlast it.
implement_t* live_of(const puppet_t* puppet) {
    return puppet ? dynamic_cast<implement_t*>(puppet->implement()) : nullptr;
}

std::shared_ptr<passive_t> play_animation(implement_t* puppet, std::string_view name,
                                          std::unique_ptr<release_object_t> release, std::int32_t id, bool loop,
                                          double speed) {
    // On this path `release` was not moved on, so its object is destroyed when the call ends.
    if (!puppet) return nullptr;
    return puppet->play_animation(name, std::move(release), id, loop, speed);
}

std::shared_ptr<passive_t> play_request(implement_t* puppet, std::string_view name, std::int32_t id, double speed) {
    return play_animation(puppet, name, nullptr, id, false, speed);
}

play_once_result_t play_once(const puppet_t* puppet, std::string_view name, double minimum_end, double speed) {
    implement_t* live = live_of(puppet);
    if (!live) return {};
    return live->play_once(name, minimum_end, speed);
}

// A diagonal of -1 means the puppet has no part; test for it before using the number as an index.
std::pair<std::int32_t, bool> facing_diagonal(implement_t& puppet) {
    if (!puppet.part()) return {-1, false};
    return orvik::puppet::facing_diagonal(*puppet.part());
}

// For kind 'E' `size` goes in as the scale factor over a base scale of 1, and `name` and `scale`
// are not used; for other kinds `size` is the base scale and `scale` the factor.
std::shared_ptr<implement_i> live_puppet_service_t::make_implement(std::uint32_t kind, const shared_wstring_t& name,
                                                                   std::int32_t effect, std::int32_t other,
                                                                   float size, float scale, std::uint32_t) {
    // The handle sets the owner once it holds the live puppet.
    if (kind == 'E') return implement_t::make_effect(nullptr, effect, other != 0, 0, 0.0f, 0.0f, size);
    // Record puppets turn fast.
    return implement_t::make(nullptr, static_cast<char>(kind), name, size, scale, true);
}

}  // namespace orvik::puppet
