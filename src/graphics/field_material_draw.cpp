// The material routines of the field: what one piece does when the scene
// passes draw it, the fade of see-through pieces and the water pick.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>

#include "app/d3d_application.h"
#include "app/settings.h"
#include "files/hresult_name.h"
#include "graphics/field_material.h"
#include "graphics/field_render.h"
#include "olib/log_stream.h"
#include "platform/math.h"
#include "platform/mesh.h"

namespace graphics {

namespace gpu = platform::gpu;
namespace math = platform::math;
namespace flag = xfile_flag;

// A null record, a record with no extension and an extension of another type all give null,
// because dynamic_cast yields null for a null pointer or a type that does not match. The record
// keeps ownership, so the pointer is good only as long as its extension slot is unchanged.
FieldRecordExtension* FieldRecordExtensionOf(MeshDrawRecord* record) {
    return record ? dynamic_cast<FieldRecordExtension*>(record->extension.get()) : nullptr;
}

namespace {

// Values compared with a record's pass, or with the extension's count, which holds the pass a
// piece goes back to once it is opaque. pass_alpha lies in the range 8 to 11 that
// DrawSubsetWithStates draws two-sided.
constexpr std::int32_t pass_copy = 1, pass_copya = 2, pass_alpha = 9;
// Extension cull values that ask for two draws, one per side, in the order given. Other set values
// go to the device as a single cull mode.
constexpr std::int32_t cull_cw_ccw = 12, cull_ccw_cw = 13;
// A depth_write value that turns depth writes on and also blends with zero and one, so the piece
// marks depth but leaves the colours behind it unchanged.
constexpr std::int32_t depth_write_only = 2;

// A null wrapper unbinds the stage. A failure is only logged, and the draw goes on with whatever
// the device then has bound.
void set_texture(gpu::device_t& device, std::uint32_t stage, D3DTexture* texture) {
    const hresult_t hr = device.set_texture(stage, texture ? texture->texture : nullptr);
    if (gpu::failed(hr)) DebugPrintf("%s: %s", "D3D_SetTexture", HResultName(hr));
}

// The result of the query is dropped and the value starts at 0, so a query that writes nothing
// reads as a state that is off.
std::uint32_t render_state(gpu::device_t& device, std::uint32_t state) {
    std::uint32_t value = 0;
    (void)device.get_render_state(state, value);
    return value;
}

// Gives null for a negative index or one past the end, so callers can ask for any material number,
// including one in extra_textures before that list has grown to reach it.
D3DTexture* slot(const std::vector<D3DTexture*>& slots, std::int32_t index) {
    return index >= 0 && std::size_t(index) < slots.size() ? slots[std::size_t(index)] : nullptr;
}

// Checks the holder, its wrapper and the platform effect inside, so a caller that gets a non-null
// result may use effect->effect, and the holder itself, without testing again.
D3DEffect* field_effect() {
    FieldEffect* holder = FieldShared().field_effect;
    return holder && holder->effect && holder->effect->effect ? holder->effect : nullptr;
}

void draw_subset(D3DObjMeshContainer* container, MeshDrawRecord* record) {
    if (container->mesh) (void)container->mesh->draw_subset(std::uint32_t(record->material));
}

// An index outside the material list leaves the device's current material in place.
void set_material(gpu::device_t& device, D3DObjMeshContainer* container, std::int32_t index) {
    if (index >= 0 && std::size_t(index) < container->materials.size())
        (void)device.set_material(container->materials[std::size_t(index)].material);
}

// The camera-facing turn of @trace's first two values; the third alone
// chooses none (the transform stays as it is).
bool facing_rotation(std::uint32_t mask, matrix_t& out) {
    const shell::D3DApplication* owner = shell::GetD3DApplication();
    if (!owner) return false;
    const vector3_t d = owner->target - owner->eye;
    bool chosen = false;
    matrix_t rotation = matrix_t::identity();
    // Turn about the vertical axis toward the view direction, with +z as zero: a direction of (0,
    // 0, 1) gives 0 and (1, 0, 0) gives a quarter turn.
    if (mask & flag::trace2) {
        rotation = math::rotation_axis({0, 1, 0}, std::atan2(d.x, d.z));
        chosen = true;
    }
    if (mask & flag::trace1) {
        // The tilt is 0 when the camera looks straight down (d.y = -len, asin(1) less a quarter
        // turn) and minus a quarter turn when it looks level (asin(0) less a quarter turn). The
        // length test avoids dividing by zero when eye and target coincide.
        const float len = math::length(d);
        const float angle = (len > 0 ? std::asin(-d.y / len) : 0.0f) - std::numbers::pi_v<float> / 2;
        const matrix_t tilt = math::rotation_axis(math::cross(owner->up, d), angle);
        // The vertical turn first, then the tilt.
        rotation = chosen ? rotation * tilt : tilt;
        chosen = true;
    }
    out = rotation;
    return chosen;
}

void set_world(const matrix_t& world) { shell::D3D_SetTransform(gpu::ts::world, world); }

// The extra texture slot of a material, made when the container has none.
D3DTexture*& extra_slot(D3DObjMeshContainer* container, std::int32_t index) {
    // New slots are filled with null. The reference returned points into the vector, so it must
    // not be kept across a later call that may grow the list.
    if (container->extra_textures.size() <= std::size_t(index)) container->extra_textures.resize(std::size_t(index) + 1);
    return container->extra_textures[std::size_t(index)];
}

// Loads the piece's normal map beside its texture, at the field's reduced
// size; false when there is nothing to load it from or it does not load.
bool load_normal_map(D3DObjMeshContainer* container, MeshDrawRecord* record, const MaterialExtendRecord& x,
                     D3DTexture* texture) {
    if (!texture || !texture->source_path) return false;  // no folder to look in
    const std::optional<std::u16string> path = JoinTextureName(*texture->source_path, x.normal_map_texture);
    if (!path) return false;
    // The divisor is shared by the texture loads, so it is set for this one load and put back to 1
    // before any return can leave it reduced for the next texture.
    TextureLoadDivisor() = FieldReduceDivisor();
    D3DTexture* loaded = nullptr;
    const hresult_t hr = LoadTexture(path->c_str(), &loaded, 0, 0, gpu::fmt::unknown, gpu::pool::managed);
    TextureLoadDivisor() = 1;
    if (gpu::failed(hr) || !loaded) {
        if (loaded) loaded->Release();
        return false;
    }
    D3DTexture*& slot_ref = extra_slot(container, record->material);
    // The slot owns one reference: the texture it held is released before the new one takes its
    // place. This happens only after a successful load, so a failure leaves the slot as it was.
    if (slot_ref) slot_ref->Release();
    slot_ref = loaded;
    return true;
}

// The shadow effect's per-piece values and the draw, in a caster or
// receiver pass.
void draw_shadow_piece(D3DObjMeshContainer* container, MeshDrawRecord* record, const MaterialExtendRecord& x,
                       D3DTexture* texture, bool receiver, bool reversed) {
    ShadowMapObject* shadow = FieldShared().shadow_map;
    platform::effect::effect_t* effect = shadow && shadow->effect ? shadow->effect->effect.get() : nullptr;
    if (effect) (void)effect->set_texture("SceneTex", texture ? texture->texture : nullptr);
    (void)SetShadowMeshParams(receiver, receiver);
    // The fade alpha in unused_float2 scales the shadow strength. With strength 0.4 an opaque
    // piece gives 1 - 1 * 0.4 = 0.6, and one faded to 0.5 gives 0.8.
    if (effect && receiver) (void)effect->set_float("LightAmbient", 1 - x.unused_float2 * shadow->strength);
    // Values set while an effect pass is running reach the device only when committed, so this
    // must come after the setters and before the draw.
    if (effect) (void)effect->commit_changes();
    DrawSubsetWithStates(container, record, false, reversed);
}

}  // namespace

// ---------------------------------------------------------------------------

std::int32_t DrawFieldMaterial(CModel* model, D3DObjFrame*, D3DObjMeshContainer* container, MeshDrawRecord* record,
                               std::uintptr_t) {
    // The answer 0 is given only here, before any device state is touched. The steps below work on
    // local copies of the pass flags and the mask, so a change to record->mask during the draw
    // counts from the next draw on.
    FieldRecordExtension* owner = FieldRecordExtensionOf(record);
    gpu::device_t* device = shell::GetD3DDevice();
    if (!owner || !container || !device) return 0;
    gpu::device_t& d = *device;
    const MaterialExtendRecord& x = owner->field.record;
    const std::uint32_t P = FieldShared().pass_flags;
    const std::uint32_t M = record->mask;
    const double clock = model ? model->clock : 0;
    const bool reversed = model && (model->flags & CModel::cull_reversed);
    const bool reflection = (P & field_pass::reflection) != 0;

    // 1. Which passes see the piece.
    if ((M & (flag::reflect | flag::water_wave)) && (P & field_pass::image)) return 1;
    // A piece marked reflect_not_caster is skipped in the reflection pass, and one marked
    // reflect_caster is drawn in that pass alone. These early returns answer 1, so the model does
    // not draw the plain subset instead, and they need no clean-up since no state has changed yet.
    if ((P & field_pass::reflection) && (M & flag::reflect_not_caster)) return 1;
    if (!(P & field_pass::reflection) && (M & flag::reflect_caster)) return 1;

    // 2. Fog and lighting.
    const bool fog_off = (M & flag::fog_disable) && render_state(d, gpu::rs::fogenable);
    // Each flag is true only when the state was on and the piece wants it off. Clean-up can then
    // simply switch it on again without enabling fog or lighting that the pass had already turned
    // off.
    const bool light_off = (M & flag::light_disable) && render_state(d, gpu::rs::lighting);
    if (fog_off) d.set_render_state(gpu::rs::fogenable, 0);
    if (light_off) d.set_render_state(gpu::rs::lighting, 0);

    // 3. The texture, or its animation frame.
    D3DTexture* T = slot(container->textures, record->material);
    // animation_value is the time of one whole cycle, not of one frame. With 4 frames, a value of
    // 2 and a clock of 1.25, the frame is 4 * 1.25 / 2 = 2.5, so index 2; at clock 2.25 it is 4.5,
    // which wraps to index 0. The upper bound keeps the conversion to a 64-bit integer defined,
    // and a NaN fails both comparisons and gives frame 0.
    if (const std::size_t n = x.animation_frames.size(); n >= 1) {
        // A zero or negative rate (or a clock before 0) would make the
        // frame number meaningless: the first frame stands.
        const double frame = double(n) * clock / double(x.animation_value);
        const auto index = frame >= 0 && frame < 1.8e19 ? std::uint64_t(frame) % n : 0;
        T = x.animation_frames[index];
    }

    // 4. Normals toward light 0.
    if (M & flag::normal_light) {
        bool enabled = false;
        gpu::light_t light;
        // When light 0 is off or cannot be read, the normals keep the direction last written. The
        // light's direction is negated because normals point toward the light.
        if (!gpu::failed(d.get_light_enable(0, enabled)) && enabled && !gpu::failed(d.get_light(0, light))) {
            const vector3_t L = -light.direction;
            if (!(L == owner->normal_light)) {
                (void)OverwriteVertexNormals(container, record->vertex_list, L);
                owner->normal_light = L;
            }
        }
    }

    // 5, 6.
    set_material(d, container, record->material);
    // Render states are 32-bit words, so the float is passed by its bit pattern; a numeric
    // conversion would turn a small bias into 0. Clean-up sets the bias to 0, not to an earlier
    // value.
    if (x.depth_bias != 0) d.set_render_state(gpu::rs::depthbias, std::bit_cast<std::uint32_t>(x.depth_bias));

    // 7. Scrolling layers.
    const std::int32_t layers = std::clamp(x.scroll_mode, 0, 2);
    const bool has_frames = !x.animation_frames.empty();
    for (std::int32_t i = 0; i < layers; ++i) {
        double t = clock;
        // A non-zero period makes the layer swing back and forth instead of running on: the clock
        // becomes a cosine between 1 and -1. With a period of 4, clock 0 gives 1, clock 1 gives 0
        // and clock 2 gives -1. Taking fmod first keeps the angle small however long the clock has
        // run.
        if (const float period = x.scroll_values[2]; period != 0)
            t = std::cos(2 * std::numbers::pi * std::fmod(clock, double(period)) / double(period));
        matrix_t m;
        MakeScrollMatrix(m, i, x.scroll_values[0], x.scroll_values[1], has_frames, t);
        shell::D3D_SetTransform(gpu::ts::texture0 + std::uint32_t(i), m);
        d.set_texture_stage_state(std::uint32_t(i), gpu::tss::texturetransformflags, gpu::ttff::count2);
    }

    // 8. Facing the camera.
    bool world_saved = false;
    matrix_t saved_world = matrix_t::identity();
    if (M & (flag::trace1 | flag::trace2 | flag::trace3)) {
        (void)d.get_transform(gpu::ts::world, saved_world);
        matrix_t rotation;
        if (facing_rotation(M, rotation)) {
            world_saved = true;
            // With row vectors the left matrix acts first, so the piece turns about its own origin
            // and is then placed by its world transform. The saved matrix goes back in clean-up,
            // as later pieces may share it.
            set_world(rotation * saved_world);
        }
    }

    // Every return below this point must go through here, or the scroll transforms, depth bias,
    // world matrix, fog, lighting or a begun field effect would carry over to the next piece. The
    // lambda reads the locals by reference and always answers 1.
    const auto finish = [&] {
        // 16. Clean-up.
        for (std::int32_t i = 0; i < layers; ++i)
            d.set_texture_stage_state(std::uint32_t(i), gpu::tss::texturetransformflags, gpu::ttff::disable);
        if (x.depth_bias != 0) d.set_render_state(gpu::rs::depthbias, 0);
        if (world_saved) set_world(saved_world);
        if (fog_off) d.set_render_state(gpu::rs::fogenable, 1);
        if (light_off) d.set_render_state(gpu::rs::lighting, 1);
        if (D3DEffect* effect = field_effect(); effect && CurrentEffect() == effect) (void)EndFieldEffect();
        return 1;
    };

    // 9, 10. Shadow passes.
    if (P & field_pass::caster) {
        if (M & flag::caster) draw_shadow_piece(container, record, x, T, false, reversed);
        return finish();
    }
    if (P & field_pass::receiver) {
        if (M & flag::receiver) draw_shadow_piece(container, record, x, T, true, reversed);
        return finish();
    }

    // 11. The normal map, loaded on the first draw that wants it.
    D3DEffect* effect = field_effect();
    const bool N = ProcessSettings().BumpEnable != 0 && (M & flag::normal_map) && effect;
    if (N && !slot(container->extra_textures, record->material)) {
        // When the load fails the flag is cleared in the record, so later draws do not try the
        // file again each frame. In this draw N stays true but the slot is empty, so the piece
        // falls through to the ordinary techniques.
        if (!load_normal_map(container, record, x, T)) record->mask &= ~flag::normal_map;
    } else if (!N && !(M & flag::multi)) {
        // The extra slot serves both the normal map and the second texture of a multi piece. With
        // bump mapping off, a texture left there is released unless the multi flag claims it, and
        // the slot is nulled so that it is not released twice.
        if (D3DTexture* extra = slot(container->extra_textures, record->material)) {
            extra->Release();
            container->extra_textures[std::size_t(record->material)] = nullptr;
        }
    }
    D3DTexture* extra = slot(container->extra_textures, record->material);

    // 12, 13. Outside the water images, the field effect's techniques.
    if (!(P & field_pass::image)) {
        // A reflection or under-water technique is chosen only when its image exists. Water with
        // an under-water image and a cube map gets 9, without either reflection or cube map 8, and
        // without the under-water image 7. Other pieces get 6 with a reflection or cube map, else
        // 5 or 4 by normal_map_value. This path returns before the texture stages and the fur
        // step.
        if (N && extra) {
            D3DTexture* reflect_image = FieldShared().reflection_target;
            D3DTexture* under_image = FieldShared().under_water_target;
            const bool reflect = (M & flag::reflect) && reflect_image;
            const bool cube = (M & flag::cube_map) && x.texture;
            const bool under = x.water_values[1] != 0 && under_image;
            std::int32_t id;
            if (M & flag::water)
                id = under && (reflect || cube) ? 9 : under ? 8 : 7;
            else
                id = reflect || cube ? 6 : x.normal_map_value != 0 ? 5 : 4;
            (void)SelectFieldTechnique(id);
            SetFieldMaterialParams(T, extra, reflect_image, x.texture, under ? under_image : nullptr,
                                   x.water_values[0], x.water_values[1], x.normal_map_value, 0, clock);
            DrawSubsetWithStates(container, record, reflection, reversed);
            return finish();
        }
        // Without the effect or a texture no technique is chosen here, and the piece is drawn by
        // the texture stages below.
        if (effect && T) {
            if (M & flag::grass) {
                (void)SelectFieldTechnique(2);
                SetFieldMaterialParams(T, extra, nullptr, nullptr, nullptr, x.grass_values[0], x.grass_values[1],
                                       x.grass_values[2], x.grass_values[3], clock);
            } else {
                (void)SelectFieldTechnique(x.scroll_mode == 2 ? 1 : 0);
                SetFieldMaterialParams(T, extra, nullptr, nullptr, nullptr, 0.06f, 0.02f, 0.03f, 0, clock);
            }
        }
    }

    // 14. Texture stages and the draw.
    if (extra && (M & flag::multi)) {
        // The second texture is multiplied over the first in stage 1. The stage is disabled and
        // unbound after the draw, because a following piece with one texture would otherwise be
        // multiplied by this one too.
        d.set_sampler_state(1, gpu::samp::addressu, gpu::taddress::wrap);
        d.set_sampler_state(1, gpu::samp::addressv, gpu::taddress::wrap);
        d.set_texture_stage_state(1, gpu::tss::colorop, gpu::top::modulate);
        d.set_texture_stage_state(1, gpu::tss::alphaop, gpu::top::modulate);
        set_texture(d, 0, T);
        set_texture(d, 1, extra);
        DrawSubsetWithStates(container, record, reflection, reversed);
        d.set_texture_stage_state(1, gpu::tss::colorop, gpu::top::disable);
        d.set_texture_stage_state(1, gpu::tss::alphaop, gpu::top::disable);
        set_texture(d, 1, nullptr);
        if (x.scroll_mode != 0) d.set_texture_stage_state(1, gpu::tss::texturetransformflags, gpu::ttff::disable);
    } else if (x.scroll_mode == 2) {
        // Both stages read the same texture and the same coordinate set 0, but each has its own
        // scroll matrix from step 7, so the layers slide over each other. Modulate2x doubles the
        // alpha product, so 0.5 * 0.5 gives 0.5 instead of 0.25. The lines after the draw put both
        // stages back for single-layer pieces.
        d.set_texture_stage_state(1, gpu::tss::texcoordindex, 0);
        d.set_texture_stage_state(0, gpu::tss::alphaop, gpu::top::modulate2x);
        d.set_texture_stage_state(1, gpu::tss::alphaop, gpu::top::modulate2x);
        d.set_texture_stage_state(1, gpu::tss::colorop, gpu::top::modulate);
        d.set_sampler_state(1, gpu::samp::addressu, gpu::taddress::wrap);
        d.set_sampler_state(1, gpu::samp::addressv, gpu::taddress::wrap);
        set_texture(d, 0, T);
        set_texture(d, 1, T);
        DrawSubsetWithStates(container, record, reflection, reversed);
        d.set_texture_stage_state(1, gpu::tss::texcoordindex, 1);
        d.set_texture_stage_state(1, gpu::tss::colorop, gpu::top::disable);
        d.set_texture_stage_state(1, gpu::tss::alphaop, gpu::top::disable);
        d.set_texture_stage_state(0, gpu::tss::alphaop, gpu::top::modulate);
        set_texture(d, 1, nullptr);
    } else {
        set_texture(d, 0, T);
        DrawSubsetWithStates(container, record, reflection, reversed);
    }

    // 15. Fur shells over the piece.
    if ((M & flag::fur) && effect) {
        // The shells need their own blending and must not write depth, or an inner shell could
        // hide parts of the others. The previous values are read first and put back after the
        // loop, since the pass set them for the pieces that follow.
        const std::uint32_t saved[4] = {render_state(d, gpu::rs::srcblend), render_state(d, gpu::rs::destblend),
                                        render_state(d, gpu::rs::zwriteenable),
                                        render_state(d, gpu::rs::alphablendenable)};
        d.set_render_state(gpu::rs::srcblend, gpu::blend::srcalpha);
        d.set_render_state(gpu::rs::destblend, gpu::blend::invsrcalpha);
        d.set_render_state(gpu::rs::zwriteenable, 0);
        d.set_render_state(gpu::rs::alphablendenable, 1);
        // The piece's own technique is finished first, so that beginning the
        // fur does not end it as a stray effect.
        if (CurrentEffect() == effect) (void)EndFieldEffect();
        FieldEffect& holder = *FieldShared().field_effect;
        platform::effect::effect_t& e = *effect->effect;
        // This path begins the effect directly instead of through SelectFieldTechnique, so the
        // holder's technique number and pass_begun are set by hand to match the effect's real
        // state.
        holder.technique = 3;
        (void)e.set_technique(FieldTechniqueNames[3]);
        (void)effect->Begin();
        const std::int32_t shells = x.fur_count;
        for (std::int32_t i = 0; i < shells; ++i) {
            // Each shell ends the pass of the one before and begins a new one. The last pass stays
            // open after the loop and is closed by EndFieldEffect in the clean-up, when this
            // effect is the current one.
            if (e.in_pass()) (void)e.end_pass();
            holder.pass_begun = !gpu::failed(e.begin_pass(0));
            SetFieldCommonParams();
            (void)e.set_texture("DecaleTex", T ? T->texture : nullptr);
            if (extra) (void)e.set_texture("MultiMap", extra->texture);
            (void)e.set_bool("MultiEnable", extra != nullptr);
            D3DTexture* fur = FieldShared().fur_texture;
            (void)e.set_texture("NormalMap", fur ? fur->texture : nullptr);
            (void)e.set_bool("FurEnable", true);
            // c runs from 1/shells up to 1, innermost shell first. With 4 shells the first has c =
            // 0.25, alpha 0.875 and a quarter of fur_value as its length; the last has alpha 0.5
            // and the full length. A count of 0 or less draws no shells, so the division is never
            // reached.
            const float c = float(i + 1) / float(shells);
            (void)e.set_float("FurAlpha", (1 - c) * 0.5f + 0.5f);
            (void)e.set_float("FurLength", c * x.fur_value);
            (void)e.commit_changes();
            DrawSubsetWithStates(container, record, reflection, reversed);
        }
        d.set_render_state(gpu::rs::srcblend, saved[0]);
        d.set_render_state(gpu::rs::destblend, saved[1]);
        d.set_render_state(gpu::rs::zwriteenable, saved[2]);
        d.set_render_state(gpu::rs::alphablendenable, saved[3]);
    }
    return finish();
}

// The extension is only tested, not used: its presence tells pieces set up by the hook from
// others, which get 0.
std::int32_t DrawPlainSubset(CModel*, D3DObjFrame*, D3DObjMeshContainer* container, MeshDrawRecord* record,
                             std::uintptr_t) {
    if (!container || !record || !FieldExtension(record)) return 0;
    draw_subset(container, record);
    return 1;
}

// Draws the subset once or twice under the extension's depth, blend and cull settings. A cull set
// by the extension replaces the choice made by the pass. Textures, effect and world transform are
// the caller's work and must already be in place.
void DrawSubsetWithStates(D3DObjMeshContainer* container, MeshDrawRecord* record, bool reflection_pass,
                          bool reversed) {
    gpu::device_t* device = shell::GetD3DDevice();
    SFieldMaterialExtend* extension = FieldExtension(record);
    if (!device || !container || !extension) return;
    gpu::device_t& d = *device;
    const MaterialExtendRecord& x = extension->record;
    constexpr std::int32_t unset = MaterialExtendRecord::not_specified;

    // 1. Back faces first unless the reflection or the model turns them.
    const std::uint32_t b = (reflection_pass != reversed) ? 1 : 0;
    const std::uint32_t A = gpu::cull::cw + b, B = gpu::cull::ccw - b;

    // 2. Depth settings.
    const std::uint32_t old_z = render_state(d, gpu::rs::zenable), old_zwrite = render_state(d, gpu::rs::zwriteenable);
    const std::uint32_t old_src = render_state(d, gpu::rs::srcblend), old_dest = render_state(d, gpu::rs::destblend);
    if (x.depth_test != unset) d.set_render_state(gpu::rs::zenable, std::uint32_t(x.depth_test));
    if (x.depth_write != unset) {
        d.set_render_state(gpu::rs::zwriteenable, x.depth_write != 0);
        if (x.depth_write == depth_write_only) {
            d.set_render_state(gpu::rs::srcblend, gpu::blend::zero);
            d.set_render_state(gpu::rs::destblend, gpu::blend::one);
        }
    }

    if (x.cull == unset) {
        // 3. By the pass.
        if (record->pass == pass_copya && x.depth_write != depth_write_only) {
            const std::uint32_t src = render_state(d, gpu::rs::srcblend), dest = render_state(d, gpu::rs::destblend);
            d.set_render_state(gpu::rs::srcblend, gpu::blend::zero);
            d.set_render_state(gpu::rs::destblend, gpu::blend::one);
            draw_subset(container, record);
            d.set_render_state(gpu::rs::srcblend, src);
            d.set_render_state(gpu::rs::destblend, dest);
            draw_subset(container, record);
        } else if (record->pass >= 8 && record->pass <= 11) {
            // Two-sided; the second cull mode stays.
            d.set_render_state(gpu::rs::cullmode, A);
            draw_subset(container, record);
            d.set_render_state(gpu::rs::cullmode, B);
            draw_subset(container, record);
        } else {
            draw_subset(container, record);
        }
    } else {
        // 4. The extension's cull.
        const std::uint32_t saved = render_state(d, gpu::rs::cullmode);
        if (x.cull == cull_cw_ccw || x.cull == cull_ccw_cw) {
            // The names describe an unturned model: since A and B swap with the winding,
            // cull_cw_ccw always removes the same physical side first, and cull_ccw_cw is its
            // mirror.
            const std::uint32_t first = x.cull == cull_cw_ccw ? A : B, second = x.cull == cull_cw_ccw ? B : A;
            d.set_render_state(gpu::rs::cullmode, first);
            draw_subset(container, record);
            d.set_render_state(gpu::rs::cullmode, second);
            draw_subset(container, record);
        } else {
            std::uint32_t value = std::uint32_t(x.cull);
            // A reversed model has its winding mirrored, so the two one-sided modes swap; a mode
            // that culls nothing passes through unchanged.
            if (reversed && value == gpu::cull::cw) value = gpu::cull::ccw;
            else if (reversed && value == gpu::cull::ccw) value = gpu::cull::cw;
            d.set_render_state(gpu::rs::cullmode, value);
            draw_subset(container, record);
        }
        d.set_render_state(gpu::rs::cullmode, saved);
    }

    // 5.
    if (x.depth_test != unset) d.set_render_state(gpu::rs::zenable, old_z);
    if (x.depth_write != unset) d.set_render_state(gpu::rs::zwriteenable, old_zwrite);
    if (x.depth_write == depth_write_only) {
        d.set_render_state(gpu::rs::srcblend, old_src);
        d.set_render_state(gpu::rs::destblend, old_dest);
    }
}

// Writes the texture matrix of one scroll layer and returns the same object. Layer 0 only shifts;
// any other layer is also scaled and turned by a small angle (about 3.6 degrees), so that the two
// layers do not line up.
matrix_t& MakeScrollMatrix(matrix_t& out, std::int32_t layer, float u, float v, bool has_frames, double time) {
    const double su = double(u) * time, sv = double(v) * time;
    // Only the fraction of the shift is kept, as whole turns do not show on a repeating texture,
    // and it is worked out in double so that a long-running clock does not make the motion jerk. A
    // speed of 0.3 at time 5 gives 1.5, so 0.5; -0.3 gives -0.5, as trunc keeps the sign.
    const float fu = float(su - std::trunc(su)), fv = float(sv - std::trunc(sv));
    if (layer == 0) {
        out = matrix_t::identity();
    } else {
        const matrix_t scale = has_frames ? math::scaling(0.98f, 0.98f, 0) : math::scaling(0.6f, 0.5f, 0);
        out = scale * math::rotation_z(0.0628319f);
    }
    // For two-component coordinates the fixed pipeline appends a 1 as the third component, so the
    // shift belongs in the third row, not in the fourth as for positions.
    out.m[2][0] = fu;
    out.m[2][1] = fv;
    return out;
}

// Draws a piece that FadeTransSurface may have made see-through. It wraps DrawFieldMaterial with
// depth and alpha-test states, and an alpha of exactly 1 in unused_float2 skips all of that.
std::int32_t DrawTransSurface(CModel* model, D3DObjFrame* frame, D3DObjMeshContainer* container,
                              MeshDrawRecord* record, std::uintptr_t context) {
    SFieldMaterialExtend* extension = FieldExtension(record);
    gpu::device_t* device = shell::GetD3DDevice();
    if (!extension || !container || !device) return 0;
    gpu::device_t& d = *device;
    const std::uint32_t P = FieldShared().pass_flags;
    // 1. Opaque, or a shadow pass: as any piece.
    if ((P & field_pass::shadow) || extension->record.unused_float2 == 1.0f)
        return DrawFieldMaterial(model, frame, container, record, context);

    // While fading, the record's pass is in the two-sided range, where DrawSubsetWithStates leaves
    // its second cull mode set. The mode is saved here so that it does not reach the pieces drawn
    // next.
    const std::uint32_t saved_cull = render_state(d, gpu::rs::cullmode);
    std::int32_t result;
    // The count is the piece's pass when opaque. The record's own pass cannot be tested here,
    // since it is changed to pass_alpha during the fade.
    if (extension->count == pass_copy) {
        // 2. Depth first, so that only the nearest layer shows through.
        d.set_render_state(gpu::rs::srcblend, gpu::blend::zero);
        d.set_render_state(gpu::rs::destblend, gpu::blend::one);
        d.set_render_state(gpu::rs::zwriteenable, 1);
        d.set_render_state(gpu::rs::alphatestenable, 0);
        set_material(d, container, record->material);
        D3DTexture* texture = slot(container->textures, record->material);
        set_texture(d, 0, texture);
        if ((P & field_pass::image) || !field_effect()) {
            draw_subset(container, record);
        } else {
            (void)SelectFieldTechnique(0);
            SetFieldMaterialParams(texture, slot(container->extra_textures, record->material), nullptr, nullptr,
                                   nullptr, 0.06f, 0.02f, 0.03f, 0, model ? model->clock : 0);
            draw_subset(container, record);
            (void)EndFieldEffect();
        }
        d.set_render_state(gpu::rs::srcblend, gpu::blend::srcalpha);
        d.set_render_state(gpu::rs::destblend, gpu::blend::invsrcalpha);
        d.set_render_state(gpu::rs::zwriteenable, 0);
        result = DrawFieldMaterial(model, frame, container, record, context);
    } else {
        // 3. The pixels above the alpha reference with depth, then those
        // below it without.
        d.set_render_state(gpu::rs::cullmode, gpu::cull::none);
        d.set_render_state(gpu::rs::zwriteenable, 1);
        d.set_render_state(gpu::rs::alphatestenable, 1);
        // The answer comes from this first draw; the second one takes the same path with the alpha
        // comparison reversed. The comparison is then set back to greaterequal for the pieces that
        // follow.
        result = DrawFieldMaterial(model, frame, container, record, context);
        d.set_render_state(gpu::rs::alphafunc, gpu::cmp::less);
        d.set_render_state(gpu::rs::zwriteenable, 0);
        (void)DrawFieldMaterial(model, frame, container, record, context);
        d.set_render_state(gpu::rs::alphafunc, gpu::cmp::greaterequal);
    }
    d.set_render_state(gpu::rs::cullmode, saved_cull);
    return result;
}

// Moves the piece's alpha one step, picks its pass and writes the alpha into its vertex colours.
// DrawTransSurface reads the alpha and the pass on the next draw. Always answers 1, also when
// something needed is absent.
hresult_t FadeTransSurface(CModel*, D3DObjFrame*, D3DObjMeshContainer* container, MeshDrawRecord* record,
                           std::uintptr_t, double scaled_step) {
    SFieldMaterialExtend* extension = FieldExtension(record);
    const shell::D3DApplication* owner = shell::GetD3DApplication();
    gpu::device_t* device = shell::GetD3DDevice();
    if (!extension || !container || !owner || !device) return 1;
    MaterialExtendRecord& x = extension->record;

    // 1. The camera's target and eye in the piece's own space.
    matrix_t world = matrix_t::identity(), inverse = matrix_t::identity();
    (void)device->get_transform(gpu::ts::world, world);
    bool hidden = false;
    // Moving two points into the piece's space is cheaper than moving its vertices out of it. A
    // world matrix with no inverse counts as not hidden, so the piece goes back toward opaque.
    if (math::inverse(world, inverse)) {
        const vector3_t p0 = math::transform_coord(owner->target, inverse);
        const vector3_t dir = math::transform_coord(owner->eye, inverse) - p0;
        // 2. Whether the piece lies between them.
        const vector3_t box_min{std::bit_cast<float>(x.unused_words[0]), std::bit_cast<float>(x.unused_words[1]),
                                std::bit_cast<float>(x.unused_words[2])};
        const vector3_t box_max{std::bit_cast<float>(x.unused_words[3]), std::bit_cast<float>(x.unused_words[4]),
                                std::bit_cast<float>(x.unused_words[5])};
        platform::mesh::subset_hit_t hit;
        if (container->mesh && math::box_bound_probe(box_min, box_max, p0, dir) &&
            !gpu::failed(platform::mesh::intersect_subset(*container->mesh, std::uint32_t(record->material), p0, dir,
                                                          hit)))
            hidden = hit.hit;
    }

    // 3. The alpha and the pass.
    const float a = x.unused_float2;
    // The alpha falls to transparency_alpha at the lowest and rises to 1 at the highest, by twice
    // the step. From 1 with a step of 0.05 a hidden piece goes to 0.9, then 0.8.
    const float next = hidden ? std::max(x.transparency_alpha, float(a - 2 * scaled_step))
                              : std::min(1.0f, float(a + 2 * scaled_step));
    x.unused_float2 = next;
    // The exact comparison works because the rise is clamped to 1.0f itself. The piece returns to
    // its own pass only then, and stays in the alpha pass for any value below.
    record->pass = next != 1.0f ? pass_alpha : extension->count;

    // 4. The vertex colours' alpha, only when it changed.
    if (next == a) return 1;
    // The source mesh is preferred when there is one; the drawn mesh is used only without it.
    platform::mesh::mesh_t* mesh = container->source_mesh ? container->source_mesh.get() : container->mesh.get();
    if (!mesh) return 1;
    const std::int32_t offset = FindVertexElement(*mesh, gpu::declusage::color, 0);
    void* data = nullptr;
    if (offset < 0 || gpu::failed(mesh->lock_vertex_buffer(0, data))) return 1;
    // unused_float1 scales the fade: an alpha of 0.5 with a scale of 1 gives 127, cut down from
    // 127.5.
    const auto alpha = std::uint32_t(next * x.unused_float1 * 255.0f);
    for (const std::uint16_t v : record->vertex_list) {
        if (v >= mesh->vertex_count()) continue;
        std::uint8_t* at = static_cast<std::uint8_t*>(data) + std::size_t(v) * mesh->vertex_size() + offset;
        std::uint32_t colour;
        std::memcpy(&colour, at, 4);
        // Only the top byte, the alpha, is replaced, and the colour set in the mesh is kept.
        // memcpy is used because the element may lie at any byte offset in the vertex.
        colour = (colour & 0x00FFFFFFu) | ((alpha & 0xFF) << 24);
        std::memcpy(at, &colour, 4);
    }
    (void)mesh->unlock_vertex_buffer();
    return 1;
}

// ---------------------------------------------------------------------------

std::int32_t PickFieldSubset(D3DObjFrame* frame, D3DObjMeshContainer* container, MeshDrawRecord* record,
                             FieldPickQuery& query) {
    // 1. Water pieces only.
    if (!record || !(record->mask & flag::water) || !container || !container->mesh) return 1;
    // Here 1 means go on with the next piece and 0 means a hit, so failures are treated like a
    // miss and do not end the walk.
    if (gpu::failed(SetFrameWorldTransform(frame, container))) return 1;
    // 2. The ray as the caller gives it, in the mesh's own coordinates
    // (world coordinates for the untransformed water frames of a field).
    platform::mesh::subset_hit_t hit;
    // The segment serves as the ray's direction without being normalised, so the distance is a
    // fraction of it: 0.5 is halfway and anything above 1 lies beyond its end.
    if (gpu::failed(platform::mesh::intersect_subset(*container->mesh, std::uint32_t(record->material), query.origin,
                                                     query.segment, hit)) ||
        !hit.hit || hit.distance > 1.0f)
        return 1;
    // 3. The point on the triangle.
    vector3_t corners[3];
    if (gpu::failed(platform::mesh::face_corners(*container->mesh, hit.face, corners))) return 1;
    query.point = math::barycentric(corners[0], corners[1], corners[2], hit.u, hit.v);
    query.hit = 1;
    // The corners are copied out only when the caller gave room for three of them.
    if (query.triangle) std::copy(std::begin(corners), std::end(corners), query.triangle);
    return 0;
}

namespace {

// The water pick over one frame's hierarchy: false once a piece is hit.
bool pick_frames(D3DObjFrame* frame, FieldPickQuery& query) {
    // Siblings are walked by the loop and children by recursion, so the depth of the calls follows
    // the hierarchy's depth and not its width. The first hit in this order ends the walk at every
    // level.
    for (; frame; frame = frame->sibling_frame()) {
        for (D3DObjMeshContainer* c = frame->container(); c; c = c->next_container())
            for (MeshDrawRecord& r : c->draw_records)
                if (PickFieldSubset(frame, c, &r, query) == 0) return false;
        if (!pick_frames(frame->child_frame(), query)) return false;
    }
    return true;
}

}  // namespace

void PickFieldWater(const vector3_t& origin, const vector3_t& segment, std::int32_t) {
    FieldPickQuery query;
    query.origin = origin;
    query.segment = segment;
    for (CFieldMap* map : FieldShared().maps) {
        if (!map || !map->model || !map->model->object) continue;
        // True means no water was hit in this map, so the next one is tried. Maps without a loaded
        // model object were passed over above.
        if (pick_frames(map->model->object->root_frame, query)) continue;
        if (WalkMeshHitCallback.function)
            WalkMeshHitCallback.function(WalkMeshHitCallback.context, math::length(query.point - origin), query.point);
        // The search ends with the first map that has a hit, so the callback runs at most once,
        // and not at all when the segment meets no water. The distance it gets is a true length
        // from the origin, not the fraction used in the pick.
        return;
    }
}

}  // namespace graphics
