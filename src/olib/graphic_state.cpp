/*
 * Reads, compares and writes blend states on the device, and supplies shared default records for
 * blends, cameras, lights and textures. The presets are static records handed out through shared
 * pointers that own nothing; a capture reads the device, answers with the matching preset, or
 * makes a new record with index -1. Device access goes through small helpers that do nothing, or
 * read 0, when there is no device. Cameras are copied before writing, since a holder may point at
 * a shared record. Texture loading changes a global mip count, so it runs under one lock.
 */
#include "olib/graphic_state.h"

#include <mutex>
#include <stdexcept>

#include "olib/file_services.h"
#include "olib/transform.h"

namespace orvik::graphic {

namespace gpu = platform::gpu;

namespace {

// A shared pointer to a record that lives for the whole run.
template <typename T>
std::shared_ptr<T> unowned(T& record) {
    // The aliasing constructor with an empty owner stores the address but has no count:
    // use_count() is 0, copies allocate nothing and nothing is deleted. The record must therefore
    // be static. Code that tests use_count(), such as camera_holder_t::make_unique, relies on that
    // 0 differing from 1.
    return std::shared_ptr<T>(std::shared_ptr<T>(), &record);
}

void graphic_state_set_render_state(std::uint32_t state, std::uint32_t value) {
    if (gpu::device_t* d = Device()) d->set_render_state(state, value);
}

// Without a device the answer is 0, which callers can't tell from a state that really holds 0.
std::uint32_t read_render_state(std::uint32_t state) {
    std::uint32_t value = 0;
    if (gpu::device_t* d = Device()) d->get_render_state(state, value);
    return value;
}

std::uint32_t read_stage_state(std::uint32_t stage, std::uint32_t state) {
    std::uint32_t value = 0;
    if (gpu::device_t* d = Device()) d->get_texture_stage_state(stage, state, value);
    return value;
}

void set_stage_state(std::uint32_t stage, std::uint32_t state, std::uint32_t value) {
    if (gpu::device_t* d = Device()) d->set_texture_stage_state(stage, state, value);
}

}  // namespace

// --- plain blend ---

void raw_blend_t::apply() const {
    // The index is only a label for the record and is not sent to the device.
    graphic_state_set_render_state(gpu::rs::srcblend, source);
    graphic_state_set_render_state(gpu::rs::destblend, destination);
    graphic_state_set_render_state(gpu::rs::blendop, operation);
}

const std::shared_ptr<const raw_blend_t>& blend_preset(int index) {
    using namespace gpu::blend;
    // Records 0 and 1 hold the same states and differ only in the index. The position in the table
    // must equal the last member, because callers look presets up by one and read back the other.
    static const raw_blend_t records[blend_preset_count] = {
        {srcalpha, invsrcalpha, gpu::blendop::add, 0},  {srcalpha, invsrcalpha, gpu::blendop::add, 1},
        {srcalpha, one, gpu::blendop::add, 2},          {zero, invsrccolor, gpu::blendop::add, 3},
        {zero, invdestcolor, gpu::blendop::add, 4},     {zero, srccolor, gpu::blendop::add, 5},
        {srcalpha, one, gpu::blendop::revsubtract, 6},
    };
    // These pointers refer into the records above, so that table has to be static and come first.
    static const std::shared_ptr<const raw_blend_t> presets[blend_preset_count] = {
        unowned(records[0]), unowned(records[1]), unowned(records[2]), unowned(records[3]),
        unowned(records[4]), unowned(records[5]), unowned(records[6]),
    };
    // An index outside the table throws instead of reading past the end; -1, the index of an
    // unmatched blend, throws as well.
    if (index < 0 || index >= blend_preset_count) throw std::out_of_range("blend preset index");
    return presets[index];
}

std::shared_ptr<const raw_blend_t> default_blend_state() {
    // This record equals preset 1 but has its own address, so comparing its pointer with that of
    // the preset finds them different.
    static const raw_blend_t record{gpu::blend::srcalpha, gpu::blend::invsrcalpha, gpu::blendop::add, 1};
    return unowned(record);
}

std::shared_ptr<const raw_blend_t> current_blend() {
    raw_blend_t read;
    read.source = read_render_state(gpu::rs::srcblend);
    read.destination = read_render_state(gpu::rs::destblend);
    read.operation = read_render_state(gpu::rs::blendop);
    // Preset 0 repeats preset 1 and is never the answer.
    for (int i = 1; i < blend_preset_count; ++i) {
        // Source, destination and operation must all match: srcalpha, one and add give preset 2,
        // while the same factors with revsubtract give preset 6.
        const raw_blend_t& p = *blend_preset(i);
        if (p.source == read.source && p.destination == read.destination && p.operation == read.operation)
            return blend_preset(i);
    }
    // The new record is owned by the returned pointer, unlike a preset, and each unmatched call
    // allocates another.
    read.index = -1;
    return std::make_shared<const raw_blend_t>(read);
}

// A bad index throws in the lookup, before any device state has changed.
void apply_depth_blend_state(int index) { blend_preset(index)->apply(); }

// --- extended blend ---

std::shared_ptr<const raw_blend_ex_t> raw_blend_ex_t::capture() {
    // Reads the same sixteen states that apply() writes, so a captured record can be put back
    // later. A state added to the record has to be added here, in apply(), in same_state() and in
    // make_blend_ex() together.
    raw_blend_ex_t r;
    r.separate_alpha = static_cast<std::uint8_t>(read_render_state(gpu::rs::separatealphablendenable));
    r.operation = read_render_state(gpu::rs::blendop);
    r.source = read_render_state(gpu::rs::srcblend);
    r.destination = read_render_state(gpu::rs::destblend);
    r.alpha_operation = read_render_state(gpu::rs::blendopalpha);
    r.alpha_source = read_render_state(gpu::rs::srcblendalpha);
    r.alpha_destination = read_render_state(gpu::rs::destblendalpha);
    r.texture_factor = read_render_state(gpu::rs::texturefactor);
    r.stage1_result = read_stage_state(1, gpu::tss::resultarg);
    r.stage1_color_op = read_stage_state(1, gpu::tss::colorop);
    r.stage1_color_arg1 = read_stage_state(1, gpu::tss::colorarg1);
    r.stage1_color_arg2 = read_stage_state(1, gpu::tss::colorarg2);
    r.stage1_alpha_op = read_stage_state(1, gpu::tss::alphaop);
    r.stage1_alpha_arg1 = read_stage_state(1, gpu::tss::alphaarg1);
    r.stage2_color_op = read_stage_state(2, gpu::tss::colorop);
    r.stage2_alpha_op = read_stage_state(2, gpu::tss::alphaop);
    // The search starts at 1 because extended preset 0 has the same states as preset 1 and would
    // otherwise hide it.
    for (int i = 1; i < blend_ex_preset_count; ++i)
        if (blend_ex_preset(i)->same_state(r)) return blend_ex_preset(i);
    r.index = -1;
    return std::make_shared<const raw_blend_ex_t>(r);
}

// Writes the states in full, without comparing them with what the device holds. Stage 0 is left
// alone.
void raw_blend_ex_t::apply() const {
    graphic_state_set_render_state(gpu::rs::separatealphablendenable, separate_alpha);
    graphic_state_set_render_state(gpu::rs::blendop, operation);
    graphic_state_set_render_state(gpu::rs::srcblend, source);
    graphic_state_set_render_state(gpu::rs::destblend, destination);
    graphic_state_set_render_state(gpu::rs::blendopalpha, alpha_operation);
    graphic_state_set_render_state(gpu::rs::srcblendalpha, alpha_source);
    graphic_state_set_render_state(gpu::rs::destblendalpha, alpha_destination);
    graphic_state_set_render_state(gpu::rs::texturefactor, texture_factor);
    set_stage_state(1, gpu::tss::resultarg, stage1_result);
    set_stage_state(1, gpu::tss::colorop, stage1_color_op);
    set_stage_state(1, gpu::tss::colorarg1, stage1_color_arg1);
    set_stage_state(1, gpu::tss::colorarg2, stage1_color_arg2);
    set_stage_state(1, gpu::tss::alphaop, stage1_alpha_op);
    set_stage_state(1, gpu::tss::alphaarg1, stage1_alpha_arg1);
    set_stage_state(2, gpu::tss::colorop, stage2_color_op);
    set_stage_state(2, gpu::tss::alphaop, stage2_alpha_op);
}

// Leaves the index out on purpose: a fresh capture has not been given its preset number yet, so
// comparing it would make matches fail.
bool raw_blend_ex_t::same_state(const raw_blend_ex_t& o) const {
    return separate_alpha == o.separate_alpha && operation == o.operation && source == o.source &&
           destination == o.destination && alpha_operation == o.alpha_operation && alpha_source == o.alpha_source &&
           alpha_destination == o.alpha_destination && texture_factor == o.texture_factor &&
           stage1_result == o.stage1_result && stage1_color_op == o.stage1_color_op &&
           stage1_color_arg1 == o.stage1_color_arg1 && stage1_color_arg2 == o.stage1_color_arg2 &&
           stage1_alpha_op == o.stage1_alpha_op && stage1_alpha_arg1 == o.stage1_alpha_arg1 &&
           stage2_color_op == o.stage2_color_op && stage2_alpha_op == o.stage2_alpha_op;
}

std::shared_ptr<raw_blend_ex_t> make_blend_ex(std::int32_t index, bool separate_alpha, std::uint32_t operation,
                                              std::uint32_t source, std::uint32_t destination,
                                              std::uint32_t alpha_operation, std::uint32_t alpha_source,
                                              std::uint32_t alpha_destination, std::uint32_t color_op,
                                              std::uint32_t color_arg1, std::uint32_t color_arg2,
                                              std::uint32_t alpha_op, std::uint32_t alpha_arg1) {
    // The record comes back writable and with its own count, so a caller may adjust it before
    // sharing it. The index is stored unchecked.
    auto r = std::make_shared<raw_blend_ex_t>();
    r->separate_alpha = separate_alpha ? 1 : 0;
    r->operation = operation;
    r->source = source;
    r->destination = destination;
    r->alpha_operation = alpha_operation;
    r->alpha_source = alpha_source;
    r->alpha_destination = alpha_destination;
    // The texture factor, the stage 1 result and the disabled stage 2 are the same for each record
    // made here; a caller that needs others must set them afterwards.
    r->texture_factor = 0xFFFFFFFFu;
    r->stage1_result = gpu::ta::current;
    r->stage1_color_op = color_op;
    r->stage1_color_arg1 = color_arg1;
    r->stage1_color_arg2 = color_arg2;
    r->stage1_alpha_op = alpha_op;
    r->stage1_alpha_arg1 = alpha_arg1;
    r->stage2_color_op = gpu::top::disable;
    r->stage2_alpha_op = gpu::top::disable;
    r->index = index;
    return r;
}

const std::shared_ptr<const raw_blend_ex_t>& blend_ex_preset(int index) {
    using namespace gpu::blend;
    namespace op = gpu::blendop;
    namespace top = gpu::top;
    namespace ta = gpu::ta;
    // The numbering differs from the plain presets: subtraction is 3 here but 6 there. Preset 5
    // multiplies the target by the source colour, after stage 1 has blended that colour toward the
    // white texture factor by its alpha. A colour of 0.2 at alpha 0.5 becomes 0.2 * 0.5 + 1 * 0.5
    // = 0.6, and at alpha 0 it becomes 1, which leaves the target unchanged.
    static const std::shared_ptr<const raw_blend_ex_t> presets[blend_ex_preset_count] = {
        make_blend_ex(0, false, op::add, srcalpha, invsrcalpha, op::add, one, zero, top::disable, ta::texture,
                      ta::current, top::disable, ta::texture),
        make_blend_ex(1, false, op::add, srcalpha, invsrcalpha, op::add, one, zero, top::disable, ta::texture,
                      ta::current, top::disable, ta::texture),
        make_blend_ex(2, false, op::add, srcalpha, one, op::add, one, zero, top::disable, ta::texture, ta::current,
                      top::disable, ta::texture),
        make_blend_ex(3, true, op::revsubtract, srcalpha, one, op::revsubtract, zero, destalpha, top::disable,
                      ta::texture, ta::current, top::disable, ta::texture),
        make_blend_ex(4, false, op::add, zero, invdestcolor, op::add, one, zero, top::disable, ta::texture,
                      ta::current, top::disable, ta::texture),
        make_blend_ex(5, true, op::add, zero, srccolor, op::add, invsrcalpha, one, top::blendcurrentalpha,
                      ta::current, ta::tfactor, top::selectarg1, ta::current),
    };
    if (index < 0 || index >= blend_ex_preset_count) throw std::out_of_range("extended blend preset index");
    return presets[index];
}

std::shared_ptr<const raw_blend_ex_t> default_blend_ex() {
    // A copy of preset 1 with an address of its own; it keeps index 1.
    static const raw_blend_ex_t record = *blend_ex_preset(1);
    return unowned(record);
}

// --- cameras, lights, world ---

const std::shared_ptr<raw_camera_t>& zero_camera() {
    // The record is writable and shared by everyone who holds this pointer, so a write through it
    // would change the zero camera for all of them. Pass the holder through make_unique first.
    static raw_camera_t record;
    static const std::shared_ptr<raw_camera_t> shared = unowned(record);
    return shared;
}

std::shared_ptr<raw_camera_t> make_camera(const raw_camera_t& camera) { return std::make_shared<raw_camera_t>(camera); }

// Gives the holder a camera that no other holder sees. An empty holder gets a default camera, and
// a count of 1 is left as it is. A count of 2 or more is copied, and so is the count of 0 that
// zero_camera() has, which is why the test is for "not 1" and not for "more than 1".
void camera_holder_t::make_unique(std::shared_ptr<raw_camera_t>& holder) {
    if (!holder)
        holder = std::make_shared<raw_camera_t>();
    else if (holder.use_count() != 1)
        holder = make_camera(*holder);
}

const std::shared_ptr<const light_t>& default_light() {
    // The static record is constant, so unlike the zero camera it can be shared without a copy
    // step.
    static const light_t record{};
    static const std::shared_ptr<const light_t> shared = unowned(record);
    return shared;
}

const std::shared_ptr<const matrix_t>& default_world_transform() { return transform::identity(); }

namespace {
// Keeps the choice in one place that both the chooser and the reset function below can reach.
std::int32_t& chosen_draw_filter() {
    static std::int32_t filter = 0;  // 0: not chosen yet
    return filter;
}
}  // namespace

std::int32_t default_draw_filter() {
    std::int32_t& filter = chosen_draw_filter();
    // The first call decides for the rest of the run: a scale of 1.0 gives 1, a scale of 1.5 gives
    // 2. Later changes of DisplayScale have no effect until the choice is forgotten.
    if (filter == 0) filter = DisplayScale == 1.0 ? 1 : 2;
    return filter;
}

void forget_default_draw_filter_for_testing() { chosen_draw_filter() = 0; }

// --- textures and pictures ---

std::shared_ptr<D3DTexture> share_texture(D3DTexture* texture) {
    // Takes over one reference that the caller already holds and adds none; the caller must not
    // release it again. A shared pointer built from null with a deleter still runs that deleter,
    // hence the test for null.
    return std::shared_ptr<D3DTexture>(texture, [](D3DTexture* t) {
        if (t) t->Release();
    });
}

namespace {
// One lock serves all file textures, because what it guards is the global MipLevelCount and not a
// single texture.
std::mutex& file_texture_lock() {
    static std::mutex lock;
    return lock;
}
}  // namespace

void file_texture_t::load() {
    std::lock_guard<std::mutex> lock(file_texture_lock());
    // Puts the global level count back however the function is left, even by an exception. It is
    // declared after the lock and so is destroyed before it, which means the old value is restored
    // while the lock is still held.
    struct level_count_scope_t {
        std::int32_t saved = MipLevelCount;
        ~level_count_scope_t() { MipLevelCount = saved; }
    } scope;
    // The saved value has to be taken before this line. With MipMap at 0 a single level is asked
    // for, whatever mip_levels says.
    MipLevelCount = MipMap != 0 ? mip_levels : 1;
    D3DTexture* loaded = nullptr;
    // On failure the texture member keeps what it held before, so callers must look at the member
    // to learn the outcome.
    if (LoadTexture(loaded, name.view(), 0) >= 0 && loaded) texture = share_texture(loaded);
}

std::optional<platform::image::info_t> image_info_from_memory(const void* data, std::size_t size) {
    // Empty input is answered here, so the image reader is not called with null or a size of 0.
    if (!data || size == 0) return std::nullopt;
    return platform::image::read_info(data, size);
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> image_size_of_file(std::u16string_view name) {
    if (name.empty()) return std::nullopt;
    std::vector<std::uint8_t> data;
    // The whole file is read into memory just to learn its size in pixels, so repeated calls for
    // one name repeat that work. An empty name, a failed read and an unrecognised image give the
    // same empty answer.
    if (!DataFileService->load_named_file(name, data)) return std::nullopt;
    const auto info = image_info_from_memory(data.data(), data.size());
    if (!info) return std::nullopt;
    return std::make_pair(info->width, info->height);
}

}  // namespace orvik::graphic
