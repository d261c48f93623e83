/*
 * Moves a field's camera and perspective toward their targets each frame, adds shaking, and hands
 * the result to the graphics state. apply_definition loads the starting values, the setters
 * replace targets and rates, and advance approaches them, ages the shakes and ends in apply, which
 * sets the transforms and viewport. with_settled_camera borrows the same path to run a function
 * with the camera at its target, then puts the earlier state back. A separate part keeps weak
 * references to fields and casts picking rays at the latest live one. The narrow-screen factor,
 * viewport and shake sequence are shared by the whole process.
 */
#include "olib/camera_env.h"

#include <algorithm>
#include <utility>

#include "olib/easing.h"
#include "olib/random.h"
#include "olib/random_id.h"
#include "olib/rounding.h"

namespace orvik::core {

namespace gpu = platform::gpu;

namespace {

constexpr double wide_aspect = 16.0 / 9.0;

const std::shared_ptr<FLDPERS>& zero_perspective() {
    static FLDPERS record;
    // An aliasing pointer with an empty owner: it is not null, yet it counts no references and
    // does not delete the static record.
    static const std::shared_ptr<FLDPERS> shared(std::shared_ptr<FLDPERS>(), &record);
    return shared;
}

struct process_choices_t {
    double narrow_factor = 0;  // 0: not computed yet
    bool viewport_fixed = false;
    graphic::viewport_t viewport;
    bool shake_seeded = false;
    xorshift128_state_t shake_random{};
};

process_choices_t& choices() {
    static process_choices_t c;
    return c;
}

graphic::raw_camera_t camera_rates_of(const FieldDefinition& d) {
    const float* r = d.camera_rates;
    // The order x, y, z, yaw, pitch, distance is the one set_target_camera writes back, so saved
    // rates survive a round trip.
    return {r[0], r[1], r[2], r[3], r[4], r[5]};
}

FLDPERS perspective_rates_of(const FieldDefinition& d) {
    const float* r = d.perspective_rates;
    return {r[0], r[1], r[2], r[3]};
}

}  // namespace

double narrow_screen_factor(double aspect) {
    // Written as a negated test so that a NaN aspect also gives 1.0.
    if (!(aspect < wide_aspect)) return 1.0;
    double& factor = choices().narrow_factor;
    // The factor is at least 1 once computed, so 0 can mark it as missing. The first narrow aspect
    // fixes the value, and later narrow aspects get the same one.
    if (factor == 0) {
        // Counts the tenths by which the screen is narrower than 16:9, each adding a little less
        // than the one before. For 4:3, (1.7778 / 1.3333 - 1) / 0.1 is 3.33, so n is 3 and the
        // factor is 1 + 0.0963 + 0.0928 + 0.0894, about 1.279. The cap of 1000 bounds the loop for
        // extremely small aspects.
        const double n = Battle::round_half_even_double((wide_aspect / aspect - 1.0) / 0.1);
        double t = 0.1, f = 1.0;
        for (int i = 0; i < static_cast<int>(std::min(n, 1000.0)); ++i) {
            t *= 0.96346;
            f += t;
        }
        factor = f;
    }
    return factor;
}

const graphic::viewport_t& back_buffer_viewport() {
    process_choices_t& c = choices();
    if (!c.viewport_fixed) {
        // These values stand when there is no device or its back buffer cannot be had. The first
        // call settles the choice either way, so a device created or resized later does not change
        // it.
        c.viewport = {0, 0, 1280, 720, 0.0f, 1.0f};
        if (gpu::device_t* d = graphic::Device()) {
            std::shared_ptr<gpu::surface_t> back;
            if (!gpu::failed(d->get_back_buffer(0, back)) && back) {
                const gpu::surface_desc_t desc = back->desc();
                c.viewport.width = desc.width;
                c.viewport.height = desc.height;
            }
        }
        c.viewport_fixed = true;
    }
    return c.viewport;
}

void forget_camera_choices_for_testing() { choices() = process_choices_t(); }

// --- block and environment ---

environment_block_t::environment_block_t()
    : target_camera(graphic::zero_camera()),
      current_camera(std::make_shared<graphic::raw_camera_t>(graphic::raw_camera_t{1, 1, 1, 1, 1, 1})),
      target_perspective(zero_perspective()),
      current_perspective(std::make_shared<FLDPERS>(FLDPERS{1, 1, 1, 1})) {
    screen.capture(true, true);
}

environment_t::environment_t() : block_(std::make_unique<environment_block_t>()) {}

void environment_t::apply_definition() {
    environment_block_t& b = *block_;
    const double height = static_cast<double>(ScreenHeight);
    // A zero height would divide by zero, so the screen then counts as 16:9 and is not widened.
    const double aspect = height == 0 ? wide_aspect : static_cast<double>(ScreenWidth) / height;
    b.source.perspective.aspect = static_cast<float>(aspect);
    b.current = b.source;
    // Widened in the working copy only: the loaded definition keeps its own
    // field of view, so applying it again does not widen twice.
    if (aspect < wide_aspect)
        b.current.perspective.field_of_view =
            static_cast<float>(static_cast<double>(b.source.perspective.field_of_view) * narrow_screen_factor(aspect));
    // Both targets are new copies of the working values, so the camera starts at its target with
    // nothing to approach.
    b.target_camera = graphic::make_camera(b.current.camera);
    b.target_perspective = std::make_shared<FLDPERS>(b.current.perspective);
}

void environment_t::set_target_camera(std::shared_ptr<graphic::raw_camera_t> camera,
                                      const graphic::raw_camera_t& rates) {
    // The pointer is kept, not a copy of the camera, so a caller that still holds it shares the
    // target with this block.
    block_->target_camera = std::move(camera);
    float* r = block_->current.camera_rates;
    r[0] = rates.x, r[1] = rates.y, r[2] = rates.z, r[3] = rates.yaw, r[4] = rates.pitch, r[5] = rates.distance;
}

void environment_t::set_target_perspective(std::shared_ptr<FLDPERS> perspective, const FLDPERS& rates) {
    block_->target_perspective = std::move(perspective);
    float* r = block_->current.perspective_rates;
    r[0] = rates.field_of_view, r[1] = rates.aspect, r[2] = rates.near_z, r[3] = rates.far_z;
}

void environment_t::set_target_point(const graphic::vector3_t& point, float rate) {
    // Other holders of the target camera must not see the new point. Only the three position rates
    // change; the angles and the distance keep theirs.
    graphic::camera_holder_t::make_unique(block_->target_camera);
    graphic::raw_camera_t& t = *block_->target_camera;
    t.x = point.x, t.y = point.y, t.z = point.z;
    float* r = block_->current.camera_rates;
    r[0] = r[1] = r[2] = rate;
}

void environment_t::advance(double step, double base_step) {
    environment_block_t& b = *block_;
    // A null target is approached as a default record.
    const graphic::raw_camera_t target_camera = b.target_camera ? *b.target_camera : graphic::raw_camera_t{};
    const FLDPERS target_perspective = b.target_perspective ? *b.target_perspective : FLDPERS{};
    b.current.ApproachCamera(target_camera, step, base_step);
    b.current.ApproachPerspective(target_perspective, step, base_step);

    if (b.shakes.empty()) {
        // Clears the amplitude once, after the last shake has gone. An amplitude that did not come
        // from the shake list is left alone.
        if (b.shaking) {
            b.shaking = false;
            b.current.shake_amplitude = 0;
        }
    } else {
        float greatest = 0;
        for (auto it = b.shakes.begin(); it != b.shakes.end();) {
            it->elapsed += step;
            // Finished shakes are erased before the division below, so a zero duration with a
            // non-negative elapsed time does not reach it.
            if (it->elapsed >= it->duration) {
                it = b.shakes.erase(it);
                continue;
            }
            const double e = easing(it->easing_type, it->elapsed / it->duration);
            // The amplitude fades as the easing rises: a start of 8 with an easing value of 0.25
            // gives 6. Overlapping shakes do not add up; the strongest one sets the amplitude.
            it->amplitude = static_cast<float>((1.0 - e) * it->start_amplitude);
            greatest = std::max(greatest, it->amplitude);
            ++it;
        }
        b.current.shake_amplitude = greatest;
        b.shaking = true;
    }
    apply();
}

void environment_t::apply() {
    environment_block_t& b = *block_;
    if (b.current.shake_amplitude != 0) {
        // The shake draws from its own sequence, so the effects' random
        // numbers are not disturbed.
        process_choices_t& c = choices();
        // Seeded once per process, on the first frame with a shake; later shakes continue the
        // sequence.
        if (!c.shake_seeded) {
            const random_id128_t id = MakeRandomId128();
            c.shake_random = {id.words[0], id.words[1], id.words[2], id.words[3]};
            c.shake_seeded = true;
        }
        // Puts the shake's private state into the shared engine for this block. The destructor
        // swaps back even if the update throws, which also stores the advanced shake state for the
        // next frame.
        struct swap_t {
            xorshift128_state_t& a;
            xorshift128_state_t& b;
            swap_t(xorshift128_state_t& x, xorshift128_state_t& y) : a(x), b(y) { std::swap(a, b); }
            ~swap_t() { std::swap(a, b); }
        } swapped(xorshift128_engine(), c.shake_random);
        CFieldMap::UpdateCamera(b.current);
    } else {
        CFieldMap::UpdateCamera(b.current);
    }
    const FLDPERS& p = b.current.perspective;
    graphic::SetProjectionFov(p.field_of_view, p.aspect, p.near_z, p.far_z);
    graphic::SetWorldTransform(*graphic::default_world_transform());
    graphic::set_viewport(back_buffer_viewport());
    graphic::UpdateCameraDerived();
    b.screen.capture(false, false);
}

void environment_t::with_settled_camera(const std::function<void()>& function) {
    environment_block_t& b = *block_;
    graphic::view_context_t& record = graphic::view_context();

    // What comes back afterwards.
    struct saved_t {
        graphic::view_context_t record;
        graphic::matrix_t device[3];
        bool read[3] = {false, false, false};
        graphic::matrix_t cached_view, cached_projection, cached_world;
        std::shared_ptr<graphic::raw_camera_t> target_camera;
        std::shared_ptr<FLDPERS> target_perspective;
        graphic::raw_camera_t camera_rates;
        FLDPERS perspective_rates;
        graphic::raw_camera_t camera;
        FLDPERS perspective;
        std::vector<shake_t> shakes;
    };
    saved_t saved;
    saved.record = record;
    const std::uint32_t states[3] = {graphic::transform_view, graphic::transform_projection, graphic::transform_world};
    // A transform that cannot be read is marked as such and is not set back afterwards. Without a
    // device all three stay unread.
    if (gpu::device_t* d = graphic::Device())
        for (int i = 0; i < 3; ++i) saved.read[i] = !gpu::failed(d->get_transform(states[i], saved.device[i]));
    const graphic::device_cache_t& cache = graphic::DeviceCache();
    saved.cached_view = cache.view;
    saved.cached_projection = cache.projection;
    saved.cached_world = cache.world;
    saved.target_camera = b.target_camera;
    saved.target_perspective = b.target_perspective;
    saved.camera_rates = camera_rates_of(b.current);
    saved.perspective_rates = perspective_rates_of(b.current);
    saved.camera = b.current.camera;
    saved.perspective = b.current.perspective;
    // With no shakes in the list, the settling advance below clears the amplitude they had set, so
    // the function sees a steady camera. The list returns afterwards with its elapsed times
    // unchanged.
    saved.shakes = std::move(b.shakes);
    b.shakes.clear();

    // Put back even when the function throws.
    struct restore_t {
        environment_t& environment;
        saved_t& saved;
        const std::uint32_t* states;
        // Runs on every exit from the function, while saved still exists because it was declared
        // earlier. Targets, rates and shakes that the function set are replaced by the saved ones.
        ~restore_t() {
            environment_block_t& b = environment.block();
            // The saved current camera serves as a temporary target, because nothing here writes
            // it back directly: the return relies on the approach reaching its target with zero
            // rates. The real targets and rates can go in only after that advance.
            environment.set_target_camera(graphic::make_camera(saved.camera), {});
            environment.set_target_perspective(std::make_shared<FLDPERS>(saved.perspective), {});
            environment.advance(0, 0);
            environment.set_target_camera(saved.target_camera, saved.camera_rates);
            environment.set_target_perspective(saved.target_perspective, saved.perspective_rates);
            b.shakes = std::move(saved.shakes);
            graphic::device_cache_t& cache = graphic::DeviceCache();
            cache.view = saved.cached_view;
            cache.projection = saved.cached_projection;
            cache.world = saved.cached_world;
            if (saved.read[0]) graphic::set_view(saved.device[0]);
            if (saved.read[1]) graphic::set_projection(saved.device[1]);
            if (saved.read[2]) graphic::SetWorldTransform(saved.device[2]);
            graphic::view_context_t& record = graphic::view_context();
            // Counts on from the present generation rather than the saved one, so the restored
            // record does not take back its old number. The unsigned sum avoids signed overflow,
            // and 0 is skipped: -2 leads to 1.
            std::int32_t generation =
                static_cast<std::int32_t>(static_cast<std::uint32_t>(record.generation) + 2u);
            if (generation == 0) generation = 1;
            record = saved.record;
            record.generation = generation;
        }
    } restore{*this, saved, states};

    // Zero rates and a zero step settle the camera on its own targets. The view record is
    // refreshed after that, so the function sees the settled view.
    set_target_camera(saved.target_camera, {});
    set_target_perspective(saved.target_perspective, {});
    advance(0, 0);
    record.refresh();
    function();
}

void environment_t::with_settled_camera(const std::weak_ptr<environment_t>& environment,
                                        const std::function<void()>& function) {
    if (!function) return;
    // The locked pointer keeps the environment alive during the call. If it is already gone, the
    // function still runs, with the camera as it stands.
    if (std::shared_ptr<environment_t> e = environment.lock())
        e->with_settled_camera(function);
    else
        function();
}

// --- picking ---

namespace {

std::vector<std::weak_ptr<CFieldMap>>& picking_list() {
    static std::vector<std::weak_ptr<CFieldMap>> list;
    return list;
}

struct pick_record_t {
    bool hit = false;
    float distance = 0;
    graphic::vector3_t point;
};

void keep_nearest(void* context, float distance, const graphic::vector3_t& point) {
    auto& r = *static_cast<pick_record_t*>(context);
    // The first hit is taken whatever its distance. The strict test keeps the earlier of two equal
    // hits: of 7, 4 and 4, the first 4 stays.
    if (!r.hit || distance < r.distance) {
        r.hit = true;
        r.distance = distance;
        r.point = point;
    }
}

}  // namespace

void register_pickable_field(const std::shared_ptr<CFieldMap>& field_map) {
    // Only expired fields at the end are dropped; one beneath a live field stays until it becomes
    // the last. A null field registers nothing but still prunes.
    auto& list = picking_list();
    while (!list.empty() && list.back().expired()) list.pop_back();
    if (field_map) list.push_back(field_map);
}

pick_result_t pick_field(const graphic::vector3_t& origin, const graphic::vector3_t& direction, std::int32_t option) {
    auto& list = picking_list();
    // Holds the field for the whole pick. The search goes from the end, so the latest registered
    // field that still exists is used, and expired ones are dropped on the way.
    std::shared_ptr<CFieldMap> field;
    while (!list.empty() && !(field = list.back().lock())) list.pop_back();
    if (!field) return {};
    pick_record_t record;
    const walk_mesh_hit_callback_t previous = WalkMeshHitCallback;
    // The walk mesh reports hits through this global, so it points at the local record only during
    // the pick, and the previous callback is then put back.
    WalkMeshHitCallback = {&keep_nearest, &record};
    field->WalkMeshRayPick(origin, direction, option);
    WalkMeshHitCallback = previous;
    return {record.hit, record.hit ? record.point : graphic::vector3_t{}};
}

}  // namespace orvik::core
