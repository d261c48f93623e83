/*
 * Carries out the script commands that darken the screen and move the camera's look-at height,
 * pitch and distance. A command takes the fader kept in the motion's shared slots, or makes it on
 * first use, and gives it a target. On each counted step of a fade the fader eases its value and
 * reports to the combiner that live faders of its kind share. The camera combiners write the
 * combined value into the current environment at once, while the screen combiner works its value
 * out when it draws. The makers must be installed before a script with these commands can be read
 * through them.
 */
#include "battle/presentation/fader_commands.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "battle/presentation/live_puppet.h"
#include "battle/presentation/puppet_control.h"
#include "olib/camera_env.h"
#include "olib/device_guards.h"
#include "olib/easing.h"
#include "olib/graphic_state.h"
#include "olib/graphics_services.h"
#include "olib/layer_3d.h"

namespace orvik::Battle::Motion {

namespace gpu = platform::gpu;

namespace {

// Where the faders start without a 3D layer.
constexpr double default_look_at_height = 0.0;
// The defaults serve only when there is no current environment. write_camera then writes nothing
// either, so they just give the fader a number to start from.
constexpr double default_camera_angle = std::numbers::pi / 4.0;
constexpr double default_camera_distance = 50.0;

// The camera block's components, in its field order.
enum camera_component : int { look_at_x = 0, look_at_y = 1, look_at_z = 2, yaw = 3, pitch = 4, distance = 5 };

// A follow factor that makes the shown camera take its target at once.
constexpr float follow_at_once = 1.0f;

// The returned pointer is good only while the caller's hold lives, so the hold must be declared in
// the scope that uses the block.
core::environment_t* environment_now(std::shared_ptr<core::environment_t>& hold) {
    hold = core::current_environment();
    return hold.get();
}

// Writes one component of the layer's camera block as a target (copying the
// block first when it is shared) with its follow factor.
void write_camera(camera_component component, double value) {
    std::shared_ptr<core::environment_t> hold;
    core::environment_t* const environment = environment_now(hold);
    if (!environment) return;
    core::environment_block_t& block = environment->block();
    graphic::camera_holder_t::make_unique(block.target_camera);
    // Taken after make_unique, which may put a copy in the holder; an earlier reference could
    // still point at the shared camera.
    graphic::raw_camera_t& target = *block.target_camera;
    // The order must match camera_component, since the same index also picks the follow factor:
    // distance is 5 in both.
    float* const fields[6] = {&target.x, &target.y, &target.z, &target.yaw, &target.pitch, &target.distance};
    *fields[component] = static_cast<float>(value);
    block.current.camera_rates[component] = follow_at_once;
}

// The live combiner of a kind, kept weakly: a new one when the last has
// gone.
template <typename Shared, typename Make>
std::shared_ptr<Shared> live_combiner(std::weak_ptr<Shared>& kept, Make make) {
    // Only faders keep a combiner alive, through their shared member. When the last one goes the
    // weak pointer expires, and the next fader starts with a fresh combiner.
    std::shared_ptr<Shared> live = kept.lock();
    if (!live) {
        live = make();
        kept = live;
    }
    return live;
}

// A new fader of a kind that joins its live combiner, which takes the
// start value at once.
template <typename Fader>
std::shared_ptr<Fader> join_new(double start) {
    std::shared_ptr<Fader> fader = pre_shared::make_shared<Fader>(start);
    fader->shared = Fader::live_shared();
    // The fader joins before the update because the combiners ignore the value passed in and work
    // from their members.
    fader->shared->members.push_back(fader);
    fader->shared->update(start, false);
    return fader;
}

// The camera as the current 3D layer shows it; without a layer the
// defaults the faders start from.
double shown_look_at_height() {
    const std::shared_ptr<core::environment_t> environment = core::current_environment();
    // Reads the camera as shown, not its target, so a new fader starts from what is on the screen.
    return environment ? environment->block().current.camera.y : default_look_at_height;
}

double shown_camera_angle() {
    const std::shared_ptr<core::environment_t> environment = core::current_environment();
    return environment ? environment->block().current.camera.pitch : default_camera_angle;
}

double shown_camera_distance() {
    const std::shared_ptr<core::environment_t> environment = core::current_environment();
    return environment ? environment->block().current.camera.distance : default_camera_distance;
}

template <typename Fader>
Fader& fader_of(std::shared_ptr<void>& slot) {
    // The cast is unchecked: the slot must be filled and must have been assigned from a shared_ptr
    // to this very Fader type, as the act methods do.
    return *static_cast<Fader*>(slot.get());
}

std::uint32_t overlay_colour(double darkness) {
    // d × 255 truncated, clamped to a byte.
    const double scaled = darkness * 255.0;
    // A darkness of 0.5 gives 127.5, cut to 127, and so the colour 0x7F000000. A NaN fails both
    // comparisons and gives 0, a clear overlay.
    const std::uint32_t alpha = scaled >= 255.0 ? 255u : scaled > 0.0 ? static_cast<std::uint32_t>(scaled) : 0u;
    return alpha << 24;
}

}  // namespace

// --- value_fader_t ---

void value_fader_t::fade_to(double target, double seconds, std::int32_t curve) {
    easing = curve;
    duration = seconds;
    to = target;
    elapsed = 0.0;
    // A fade that interrupts another goes on from the value reached, without a jump: stopped at
    // 0.4 on the way to 1, a fade back to 0 runs from 0.4.
    from = current;
    // Unattached, the fade would never end and the hold never let go.
    if (target >= self_hold_from && attached_) self_hold = shared_from_this_as<value_fader_t>();
}

void value_fader_t::advance(const inputter::state_t& state) {
    if (!state.running) return;
    // Letting go of the hold may end the fader: keep it to the end of the
    // step.
    const std::shared_ptr<value_fader_t> keep = self_hold;
    if (!(elapsed < duration)) {
        self_hold.reset();
        return;
    }
    elapsed += state.input_elapsed;
    if (elapsed < duration) {
        // The function needs its namespace because the member easing hides it. From 2 to 6, an
        // eased fraction of 0.25 gives 3. Equal ends skip the curve and keep the value exact.
        current = from == to ? from : from + orvik::easing(easing, elapsed / duration) * (to - from);
        apply(current, false);
        return;
    }
    // The last step takes the target itself, so neither rounding nor a step past the end shows in
    // the final value.
    current = to;
    self_hold.reset();
    apply(to, true);
}

// A fader that holds itself would otherwise outlive its scene, as no further step would come to
// end the fade.
void value_fader_t::release() { self_hold.reset(); }

// --- the kinds ---

camera_atyer_t::camera_atyer_t(const std::shared_ptr<camera_atyer_t>& owner, double start)
    : UpdateV2::node_t(owner), value_fader_t(owner, start) {}

std::shared_ptr<camera_atyer_t> camera_atyer_t::make(double start) { return join_new<camera_atyer_t>(start); }

// The static belongs to this kind alone, so look-at height, angle, distance and darkness are each
// combined separately.
std::shared_ptr<camera_atyer_t::shared_t> camera_atyer_t::live_shared() {
    static std::weak_ptr<shared_t> kept;
    return live_combiner(kept, [] { return std::make_shared<shared_t>(); });
}

void camera_atyer_t::apply(double value, bool finished) {
    if (shared) shared->update(value, finished);
}

camera_angler_t::camera_angler_t(const std::shared_ptr<camera_angler_t>& owner, double start)
    : UpdateV2::node_t(owner), value_fader_t(owner, start) {}

std::shared_ptr<camera_angler_t> camera_angler_t::make(double start) { return join_new<camera_angler_t>(start); }

std::shared_ptr<camera_angler_t::shared_t> camera_angler_t::live_shared() {
    static std::weak_ptr<shared_t> kept;
    return live_combiner(kept, [] { return std::make_shared<shared_t>(); });
}

void camera_angler_t::apply(double value, bool finished) {
    if (shared) shared->update(value, finished);
}

camera_distancer_t::camera_distancer_t(const std::shared_ptr<camera_distancer_t>& owner, double start)
    : UpdateV2::node_t(owner), value_fader_t(owner, start) {}

std::shared_ptr<camera_distancer_t> camera_distancer_t::make(double start) {
    return join_new<camera_distancer_t>(start);
}

std::shared_ptr<camera_distancer_t::shared_t> camera_distancer_t::live_shared() {
    static std::weak_ptr<shared_t> kept;
    return live_combiner(kept, [] { return std::make_shared<shared_t>(); });
}

void camera_distancer_t::apply(double value, bool finished) {
    if (shared) shared->update(value, finished);
}

screen_fader_t::screen_fader_t(const std::shared_ptr<screen_fader_t>& owner, double start)
    : UpdateV2::node_t(owner), value_fader_t(owner, start) {}

std::shared_ptr<screen_fader_t> screen_fader_t::make(double start,
                                                     const std::vector<std::shared_ptr<puppet::puppet_t>>& darkens) {
    std::shared_ptr<screen_fader_t> fader = join_new<screen_fader_t>(start);
    // The puppets are tied to this fader weakly, so the list does not keep it alive.
    for (const std::shared_ptr<puppet::puppet_t>& puppet : darkens) fader->shared->darken(puppet, fader);
    return fader;
}

std::shared_ptr<screen_fader_t::shared_t> screen_fader_t::live_shared() {
    static std::weak_ptr<shared_t> kept;
    // Made with pre_shared, unlike the camera combiners, because its constructor needs its own
    // owner to join the render container.
    return live_combiner(kept, [] { return pre_shared::make_shared<shared_t>(); });
}

void screen_fader_t::apply(double value, bool finished) {
    if (shared) shared->update(value, finished);
}

// --- the combiners ---

void camera_atyer_shared_t::update(double, bool) {
    // One fader's value is not written as it stands: the height comes from combined(), so several
    // motions can move the camera at the same time.
    std::shared_ptr<core::environment_t> hold;
    core::environment_t* const environment = environment_now(hold);
    if (!environment) return;
    write_camera(look_at_y, combined());
    // The whole look-at point follows at once, not only its height.
    float* const rates = environment->block().current.camera_rates;
    rates[look_at_x] = rates[look_at_z] = follow_at_once;
}

void camera_angler_shared_t::update(double, bool) { write_camera(pitch, combined()); }

void camera_distancer_shared_t::update(double, bool) { write_camera(distance, combined()); }

screen_fader_shared_t::screen_fader_shared_t(const std::shared_ptr<screen_fader_shared_t>& owner)
    : UpdateV2::node_t(owner), render::node_t(owner) {
    UpdateV2::attach_to_render(*this);
}

// The overlay colour and the puppets' brightness are worked out in refresh(), called from
// render().
void screen_fader_shared_t::update(double, bool) { dirty = true; }

void screen_fader_shared_t::darken(const std::shared_ptr<puppet::puppet_t>& puppet,
                                   const std::weak_ptr<screen_fader_t>& fader) {
    puppet::implement_t* const live = puppet ? puppet::live_of(puppet.get()) : nullptr;
    if (!live) return;
    darkened_t& entry = darkened[puppet.get()];
    // The map is keyed by address, which a new puppet may reuse after the old one has died.
    // Comparing owners tells them apart, and a different owner starts with an empty entry, without
    // the old faders and brightness.
    if (entry.puppet.owner_before(puppet) || puppet.owner_before(entry.puppet)) entry = darkened_t{};
    entry.puppet = puppet;
    entry.faders.push_back(fader);
    // One brightness factor serves a puppet however many faders darken it. It starts at 1, which
    // changes nothing until the next refresh.
    if (!entry.brightness) entry.brightness = live->add_brightness(1.0f);
}

void screen_fader_shared_t::refresh() {
    const std::uint32_t colour = overlay_colour(combined());
    for (vertex_t& vertex : quad) vertex.colour = colour;
    for (auto it = darkened.begin(); it != darkened.end();) {
        const double darkness = combined_value(it->second.faders);
        // Erasing the entry lets its brightness handle go too. erase returns the next position, so
        // the loop steps on by itself only for entries that stay.
        if (it->second.faders.empty()) {
            it = darkened.erase(it);
            continue;
        }
        // The factor is the complement of the darkness: 0.3 leaves the puppet at 0.7.
        if (it->second.brightness) *it->second.brightness = static_cast<float>(1.0 - darkness);
        ++it;
    }
    dirty = false;
}

void screen_fader_shared_t::render(const render::render_state_t& state) {
    if (state.pass != overlay_pass) return;
    // Comes before the device checks, so the puppets' brightness follows the faders even when the
    // overlay cannot be drawn.
    refresh();
    gpu::device_t* const device = graphic::Device();
    if (!device) return;
    gpu::viewport_t viewport;
    if (gpu::failed(device->get_viewport(viewport))) return;
    const float left = static_cast<float>(viewport.x), top = static_cast<float>(viewport.y);
    const float right = left + static_cast<float>(viewport.width), bottom = top + static_cast<float>(viewport.height);
    // The corners run around the rectangle from the top left, as the fan needs: its two triangles
    // are 0-1-2 and 0-2-3. The viewport's offset is included because the vertices are in screen
    // coordinates.
    quad[0].x = left, quad[0].y = top;
    quad[1].x = right, quad[1].y = top;
    quad[2].x = right, quad[2].y = bottom;
    quad[3].x = left, quad[3].y = bottom;
    for (vertex_t& vertex : quad) vertex.z = 0.0f, vertex.rhw = 1.0f;

    // Pre-transformed coloured vertices without texture or stream, fog,
    // lighting and depth test off: every state comes back at the end.
    graphic::device_state_snapshot_t saved;
    // Declared after the snapshot and so undone before it, which leaves the snapshot to restore
    // the state last.
    graphic::render_state_guard_t culling(gpu::rs::cullmode, gpu::cull::none);
    graphic::default_blend_state()->apply();
    (void)device->draw_primitive_up(gpu::pt::trianglefan, 2, quad, sizeof(vertex_t));
}

// --- commands ---

template <std::int32_t Type, class Command>
std::shared_ptr<command_t> fader_command_t<Type, Command>::read(param_cursor_t& cursor) {
    // The cursor moves on with each call, so these reads must keep the order of the script's
    // parameters.
    auto command = std::make_shared<Command>();
    command->duration = cursor.next_double(0.0);
    command->value = cursor.next_double(0.0);
    command->easing = cursor.next_int(0);
    command->extra = cursor.next_int(0);
    return command;
}

std::vector<std::shared_ptr<puppet::puppet_t>> darkened_puppets(const motion_t& motion) {
    std::vector<std::shared_ptr<puppet::puppet_t>> puppets;
    if (!motion.roster) return puppets;
    const gameid::UNIT_ID user_key = motion.user ? motion.user->unit_key : 0;
    for (const auto& [key, weak] : motion.roster->units()) {
        // Tests motion.user as well as the key, so that without a user a unit with key 0 is not
        // left out by mistake.
        if (motion.user && key == user_key) continue;
        if (motion.spared_units.contains(key) || motion.sufferer_index.contains(key)) continue;
        // A unit whose puppet has gone is passed over.
        if (std::shared_ptr<puppet::puppet_t> puppet = weak.lock()) puppets.push_back(std::move(puppet));
    }
    return puppets;
}

void fade_t::act(command_t::holder_t& node) const {
    shared_t& shared = *node.shared;
    if (!shared.screen_fader) {
        // The value is a brightness, 1 being fully lit. With no fader nothing is dark yet, so
        // there is nothing to lighten.
        if (value >= 1.0) return;
        // The puppets to darken are chosen here once; later fades that find this fader in the slot
        // keep the same ones.
        shared.screen_fader = screen_fader_t::make(0.0, darkened_puppets(*node.motion));
    }
    // A value of 0.3 fades to a darkness of 0.7, an overlay alpha of 178.
    fader_of<screen_fader_t>(shared.screen_fader).fade_to(1.0 - value, duration, easing);
}

void aty_t::act(command_t::holder_t& node) const {
    shared_t& shared = *node.shared;
    if (!shared.atyer) shared.atyer = camera_atyer_t::make(shown_look_at_height());
    camera_atyer_t& fader = fader_of<camera_atyer_t>(shared.atyer);
    // The value is an offset from the fader's base, not from the present height, so repeated
    // commands do not add up. With a base of 1.5, a value of 2 goes to 3.5 and a later 0 returns
    // to 1.5.
    fader.fade_to(fader.base + value, duration, easing);
}

void angle_t::act(command_t::holder_t& node) const {
    shared_t& shared = *node.shared;
    if (!shared.angler) shared.angler = camera_angler_t::make(shown_camera_angle());
    camera_angler_t& fader = fader_of<camera_angler_t>(shared.angler);
    // Unlike the height, the angle is absolute; a value at or below return_at brings the camera
    // back to the base.
    fader.fade_to(value > return_at ? value : fader.base, duration, easing);
}

void distance_t::act(command_t::holder_t& node) const {
    shared_t& shared = *node.shared;
    if (!shared.distancer) shared.distancer = camera_distancer_t::make(shown_camera_distance());
    camera_distancer_t& fader = fader_of<camera_distancer_t>(shared.distancer);
    // Absolute too, with exactly 0 meaning the way back to the base distance.
    fader.fade_to(value != 0.0 ? value : fader.base, duration, easing);
}

// Ties each command's type number to its reader.
void install_fader_makers() {
    install_command_maker(fade_t::type, fade_t::read);
    install_command_maker(aty_t::type, aty_t::read);
    install_command_maker(angle_t::type, angle_t::read);
    install_command_maker(distance_t::type, distance_t::read);
}

}  // namespace orvik::Battle::Motion
