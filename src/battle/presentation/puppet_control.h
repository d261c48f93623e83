// How everything outside the puppet code reaches a puppet: through its
// owner handle `puppet_t` (olib/puppet.h), whose live puppet is the
// `implement_t` of live_puppet.h. This unit makes live puppets for the
// engine core's puppet factories and holds the control operations the
// commands, the battle view and the command input call. Main thread only.
//
// Control operations and where they act:
//   play_animation, play_request, play_once   animation requests (puppet_playback.h)
//   add_offset, add_scaling, add_brightness,
//   add_opacity, set_render_param             modifiers of the live puppet (live_puppet.h)
//   facing_diagonal                           the part's four-direction choice (puppet_parts.h)
//   base position, part facing, part flip     plain fields read at every drawing
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "battle/presentation/live_puppet.h"
#include "olib/puppet.h"

namespace orvik::puppet {

// The live puppet of a handle; null for an empty handle or one without.
implement_t* live_of(const puppet_t* puppet);

// An animation request on the live puppet; the caller keeps it in force by
// keeping the pointer. Null for a null puppet.
std::shared_ptr<passive_t> play_animation(implement_t* puppet, std::string_view name,
                                          std::unique_ptr<release_object_t> release, std::int32_t id, bool loop,
                                          double speed);
// play_animation without release object and without loop, for the command
// input.
std::shared_ptr<passive_t> play_request(implement_t* puppet, std::string_view name, std::int32_t id, double speed);
// The named animation once, above every request; whether it started and a
// pointer to its length. Nothing starts for a handle without a live puppet.
play_once_result_t play_once(const puppet_t* puppet, std::string_view name, double minimum_end, double speed);
// The diagonal the puppet's part faces and whether it is mirrored.
std::pair<std::int32_t, bool> facing_diagonal(implement_t& puppet);

// The live puppets of the engine core's puppet service: the battle's
// start-up installs a service derived from it that adds whether a battle
// keeps shadows.
class live_puppet_service_t : public service_t {
public:
    std::shared_ptr<implement_i> make_implement(std::uint32_t kind, const shared_wstring_t& name,
                                                std::int32_t effect, std::int32_t other, float size, float scale,
                                                std::uint32_t flags) override;
};

}  // namespace orvik::puppet
