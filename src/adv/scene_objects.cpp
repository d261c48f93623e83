#include "adv/scene_objects.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_map>
#include <vector>

#include "adv/adv_runtime.h"
#include "adv/links.h"
#include "app/d3d_application.h"
#include "files/file_names.h"
#include "olib/shell_services.h"
#include "platform/format.h"

namespace adv {

namespace gpu = platform::gpu;

namespace {

// Picture files of the scene (file-name table "bmp\%s").
constexpr std::int32_t picture_file_id = 17;
constexpr std::int32_t sprite_priority = 110;
constexpr std::uint32_t layer_fvf = gpu::fvf::xyzrhw | gpu::fvf::diffuse | gpu::fvf::tex1;

struct layer_vertex_t {
    float x, y, z, rhw;
    std::uint32_t colour;
    float u, v;
};

// Upper case of one UTF-16 unit for name comparisons: ASCII, Latin-1 and
// Latin Extended-A, the same on every machine (no locale).
char16_t fold(char16_t c) {
    if (c < 0x80) return c >= u'a' && c <= u'z' ? char16_t(c - 0x20) : c;
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return char16_t(c - 0x20);
    if (c == 0xFF) return 0x178;
    if ((c >= 0x100 && c <= 0x12F) || (c >= 0x132 && c <= 0x137) || (c >= 0x14A && c <= 0x177))
        return char16_t(c & ~1u);  // upper case on the even unit
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E))
        return (c & 1u) ? c : char16_t(c - 1);  // upper case on the odd unit
    return c;
}

bool scene_objects_same_name(std::u16string_view a, std::u16string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char16_t x, char16_t y) {
               return fold(x) == fold(y);
           });
}

std::u16string_view name_or_bg(const char16_t* name) { return name && *name ? name : u"BG"; }

void release_parts(SceneObject& o) {
    if (o.layer) o.layer->Release();
    // A chosen link animation cut short still gives back its hold of the
    // advance lock, or the story would wait for it for ever.
    if (o.sprite && o.sprite->end_hook.function == &EndLinkSelection) (void)EndLinkSelection(o.sprite, 0.0, nullptr);
    delete o.sprite;
    if (o.transition_effect) o.transition_effect->Release();
    if (o.transition_mask) o.transition_mask->Release();
    o.layer = nullptr;
    o.sprite = nullptr;
    o.transition_effect = nullptr;
    o.transition_mask = nullptr;
}

template <class Doomed>
void erase_if(Doomed doomed) {
    auto& list = SceneObjects();
    for (auto it = list.begin(); it != list.end();) {
        if (doomed(*it)) {
            release_parts(*it);
            it = list.erase(it);
        } else {
            ++it;
        }
    }
}

// A new object replaces every entry of its name, whatever the case.
void delete_named(std::u16string_view name) {
    erase_if([&](const SceneObject& o) { return scene_objects_same_name(o.name, name); });
}

// The layer's quad, (-0.5, -0.5) to (right, bottom), in the layer colour.
hresult_t build_quad(CLayer& layer, float right, float bottom, float z, float u1, float v1) {
    const std::uint32_t c = layer.colour;
    const std::array<layer_vertex_t, 4> v{{{-0.5f, -0.5f, z, 1.0f, c, 0.0f, 0.0f},
                                           {right, -0.5f, z, 1.0f, c, u1, 0.0f},
                                           {-0.5f, bottom, z, 1.0f, c, 0.0f, v1},
                                           {right, bottom, z, 1.0f, c, u1, v1}}};
    return layer.CreateVB(gpu::pt::trianglestrip, layer_fvf, v.data(), 4, 0, gpu::pool::systemmem);
}

void append(std::int32_t kind, std::u16string_view name, CLayer* layer, std::int32_t priority) {
    graphics::SetObjectName(layer, AppendSceneObject(kind, priority, name, layer, nullptr).name.c_str());
}

// "#source": the new layer shows the source's texture with its placing;
// its own animation starts empty.
hresult_t copy_layer(CLayer& to, std::u16string_view source_name) {
    CLayer* from = FindLayer(source_name);
    if (!from || from->vertex_copy.empty()) return gpu::e_fail;
    to.texture = from->texture;
    if (to.texture) to.texture->AddRef();
    to.width = from->width;
    to.height = from->height;
    to.pivot = from->pivot;
    to.position = {from->position[0], from->position[1], 0.0f};
    to.scale = from->scale;
    to.rotation = from->rotation;
    to.colour = from->colour;
    to.source_blend = from->source_blend;
    to.destination_blend = from->destination_blend;
    to.repeat_x = from->repeat_x;
    to.repeat_y = from->repeat_y;
    to.shake_x = from->shake_x;
    to.shake_y = from->shake_y;
    to.scroll_x = from->scroll_x;
    to.scroll_y = from->scroll_y;
    to.base_x = from->base_x;
    to.base_y = from->base_y;
    to.shake_clock = from->shake_clock;
    to.scale_factor = from->scale_factor;
    return to.CreateVB(from->primitive_type, from->fvf, from->vertex_copy.data(), from->vertex_count, 0,
                       gpu::pool::systemmem);
}

// The picture into system memory and an empty device texture of its size
// for the layer; the copy waits for the drawing or a device reset.
hresult_t load_deferred(CLayer& layer, const char16_t* path, const char16_t* file) {
    graphics::D3DTexture* staging = nullptr;
    hresult_t hr = graphics::LoadTexture(path, &staging, 0, 0, gpu::fmt::unknown, gpu::pool::systemmem);
    if (gpu::failed(hr)) return hr;
    layer.staging = staging;
    hr = graphics::CreateEmptyTexture(staging->level_width, staging->level_height, 0, staging->format,
                                      gpu::pool::default_, &layer.texture);
    if (gpu::failed(hr)) return hr;
    graphics::SetObjectName(layer.texture, file);
    const std::u16string tmp = platform::format(std::u16string_view(u"%s(Tmp)"), file);
    graphics::SetObjectName(staging, tmp.c_str());
    layer.texture->content_width = layer.texture->image_width = staging->image_width;
    layer.texture->content_height = layer.texture->image_height = staging->image_height;
    layer.upload_pending = true;
    return gpu::ok;
}

}  // namespace

// -------------------------------------------------------- animation commands

AnimationCommand::AnimationCommand(std::int32_t k, float va, float vb, double d, std::int32_t e)
    : state(d > 0 ? active | barrier : active), kind(k), duration(std::fabs(d)), easing(e) {
    a = {va, SaturateToInt32(va)};
    b = {vb, SaturateToInt32(vb)};
    Progress(-1.0);
    AccumulatedAnimationTime() += duration;
}

AnimationCommand::AnimationCommand(std::int32_t k, std::int32_t va, double d)
    : state(d > 0 ? active | barrier : active), kind(k), duration(std::fabs(d)) {
    a = {float(va), va};
    Progress(-1.0);
    AccumulatedAnimationTime() += duration;
}

float AnimationCommand::Progress(double step) { return Progress(step, SkipInEffect()); }

double& AccumulatedAnimationTime() {
    static double total = 0.0;
    return total;
}

// ------------------------------------------------------------------ objects

SceneObject& AppendSceneObject(std::int32_t kind, std::int32_t priority, std::u16string_view name, CLayer* layer,
                               CSprite* sprite) {
    SceneObject o;
    o.kind = kind;
    o.priority = priority;
    o.name = name;
    o.layer = layer;
    o.sprite = sprite;
    SceneObjects().push_back(std::move(o));
    return SceneObjects().back();
}

CLayer::~CLayer() {
    commands.clear();
    if (staging) staging->Release();
    staging = nullptr;
    if (capture_source) capture_source->Release();
    capture_source = nullptr;
    animations.clear();
    current_animation.clear();
}

CSprite::~CSprite() {
    commands.clear();
    name.clear();
}

SceneObjectList& SceneObjects() {
    static SceneObjectList list;
    return list;
}

std::u16string& CurrentObjectName() {
    static std::u16string name;
    return name;
}

void SortSceneObjects() {
    // The order is that of an insertion sort by neighbours: ascending
    // priority, and among equal priorities a layer moves ahead of the layers
    // to its left (smaller x) but never past an entry it cannot compare with
    // (one without a layer, or a layer whose x is NaN), which keeps its place
    // among its equals. A list already in order (every frame after the
    // first) is seen in one pass.
    const auto before = [](const SceneObject& l, const SceneObject& r) {
        if (l.priority != r.priority) return l.priority < r.priority;
        return l.layer && r.layer && l.layer->position[0] > r.layer->position[0];
    };
    auto& list = SceneObjects();
    if (std::adjacent_find(list.begin(), list.end(), [&](const SceneObject& l, const SceneObject& r) {
            return before(r, l);
        }) == list.end())
        return;
    // Otherwise one sort, n log n, by keys giving the same order: the
    // priority; then the run, counting the fixed entries of that priority
    // before it (a fixed entry alone in an odd run, the layers between two
    // fixed entries sharing the even run between); then the layer's x,
    // descending; then the place in the list, which keeps equals in order.
    struct keyed_t {
        std::int32_t priority;
        float x;
        std::size_t run, place;
        SceneObjectList::iterator entry;
    };
    std::vector<keyed_t> keyed;
    keyed.reserve(list.size());
    std::unordered_map<std::int32_t, std::size_t> fixed_before;
    for (auto it = list.begin(); it != list.end(); ++it) {
        const bool fixed = !it->layer || std::isnan(it->layer->position[0]);
        std::size_t& seen = fixed_before[it->priority];
        keyed.push_back({it->priority, fixed ? 0.0f : it->layer->position[0], 2 * seen + (fixed ? 1 : 0),
                         keyed.size(), it});
        if (fixed) ++seen;
    }
    std::sort(keyed.begin(), keyed.end(), [](const keyed_t& l, const keyed_t& r) {
        if (l.priority != r.priority) return l.priority < r.priority;
        if (l.run != r.run) return l.run < r.run;
        if (l.x != r.x) return l.x > r.x;
        return l.place < r.place;
    });
    // Moving each entry to the end in turn leaves the list in that order;
    // the entries themselves stay where they are in memory.
    for (const keyed_t& k : keyed) list.splice(list.end(), list, k.entry);
}

SceneObject* FindSceneObjectByPrefix(std::u16string_view text) {
    for (SceneObject& o : SceneObjects())
        if (o.name.size() >= text.size() && scene_objects_same_name(std::u16string_view(o.name).substr(0, text.size()), text))
            return &o;
    return nullptr;
}

CLayer* FindLayer(std::u16string_view name) {
    for (SceneObject& o : SceneObjects())
        if (o.layer && scene_objects_same_name(o.name, name)) return o.layer;
    return nullptr;
}

CSprite* FindSprite(std::u16string_view name) {
    for (SceneObject& o : SceneObjects())
        if (o.sprite && scene_objects_same_name(o.name, name)) return o.sprite;
    return nullptr;
}

SceneObject* FindSceneObjectOfLayer(const CLayer* layer) {
    if (!layer) return nullptr;
    for (SceneObject& o : SceneObjects())
        if (o.layer == layer) return &o;
    return nullptr;
}

void ClearSceneObjects(const char16_t* pattern) {
    if (!pattern) {
        erase_if([](const SceneObject&) { return true; });
        return;
    }
    const std::u16string_view p(pattern);
    const bool keep_only = !p.empty() && p.front() == u'*';
    erase_if([&](const SceneObject& o) {
        return scene_objects_same_name(o.name, p) || (keep_only && !scene_objects_same_name(o.name, p.substr(1)));
    });
}

void ReleaseStandObject(SceneObject& object) { release_parts(object); }

void RemoveSceneObject(const SceneObject* entry) {
    erase_if([&](const SceneObject& o) { return &o == entry; });
}

hresult_t CreateLayer(const char16_t* name, std::uint32_t colour, std::int32_t priority, std::uint32_t width,
                      std::uint32_t height) {
    const std::u16string_view n = name_or_bg(name);
    auto* layer = new CLayer();
    delete_named(n);
    layer->colour = colour;
    const float w = float(double(width) * DisplayScale), h = float(double(height) * DisplayScale);
    const hresult_t hr = build_quad(*layer, w - 0.5f, h - 0.5f, 0.1f, 1.0f, 1.0f);
    if (gpu::failed(hr)) {
        layer->Release();
        return hr;
    }
    append(SceneObject::picture, n, layer, priority);
    layer->position = {float(GameViewportRect.left), float(GameViewportRect.top), layer->position[2]};
    layer->flags |= graphics::D3DPlane::transform_due;
    layer->size_x = w;
    layer->size_y = h;
    return gpu::ok;
}

hresult_t LoadLayerPicture(std::int32_t kind, const char16_t* name, const char16_t* file, std::int32_t priority,
                           float repeat_x, float repeat_y, bool deferred) {
    const std::u16string_view n = name_or_bg(name);
    auto* layer = new CLayer();
    delete_named(n);
    const std::u16string_view f = file ? file : u"";
    hresult_t hr = gpu::ok;
    if (!f.empty() && f.front() == u'#') {
        hr = copy_layer(*layer, f.substr(1));
    } else {
        const std::u16string file_name(f);
        const std::u16string path = CreateFileName(DataFileNames, picture_file_id, file_name.c_str());
        bool loaded = false;
        if (deferred) {
            hr = load_deferred(*layer, path.c_str(), file_name.c_str());
            loaded = !gpu::failed(hr);
            if (!loaded && layer->staging) {
                // The picture is there but its device texture is not: start
                // over and load it directly.
                layer->Release();
                layer = new CLayer();
            }
        }
        if (!loaded) hr = layer->LoadTexture(path.c_str(), 0, 0, gpu::fmt::unknown, gpu::pool::managed);
        if (!gpu::failed(hr) && !layer->texture) hr = gpu::e_fail;
        if (!gpu::failed(hr)) {
            const graphics::D3DTexture& t = *layer->texture;
            const std::int32_t w = t.content_width, ht = t.content_height;
            layer->width = w;
            layer->height = ht;
            layer->pivot = {float(w) / 2.0f, float(ht) / 2.0f};
            const float x = float(GameViewportRect.left + w / 2), y = float(GameViewportRect.top + ht / 2);
            layer->position = {x, y, 0.0f};
            layer->base_x = x;
            layer->base_y = y;
            const float s = kind == SceneObject::stand ? 1.0f : float(DisplayScale);
            const float u1 = t.level_width ? float(w) / float(t.level_width) * repeat_x : 0.0f;
            const float v1 = t.level_height ? float(ht) / float(t.level_height) * repeat_y : 0.0f;
            hr = build_quad(*layer, float(w) * repeat_x * s - 0.5f, float(ht) * repeat_y * s - 0.5f, 0.0f, u1, v1);
            layer->repeat_x = repeat_x;
            layer->repeat_y = repeat_y;
        }
    }
    if (gpu::failed(hr)) {
        layer->Release();
        return hr;
    }
    append(kind, n, layer, priority);
    return gpu::ok;
}

CSprite* AddSpriteObject(const char16_t* name, const char16_t* file) {
    const std::u16string_view n = name_or_bg(name);
    auto* sprite = new CSprite();
    delete_named(n);
    const std::u16string_view f = file ? file : u"";
    bool ok = false;
    if (!f.empty() && f.front() == u'#') {
        if (const CSprite* from = FindSprite(f.substr(1))) {
            // The clone shows the same data from the same play state. The
            // hooks stay with the sprite whose owner set them.
            sprite->data = from->data;
            if (sprite->data) sprite->data->AddRef();
            sprite->flags = from->flags;
            sprite->held = from->held;
            sprite->speed = from->speed;
            sprite->drawn = from->drawn;
            sprite->command_start = from->command_start;
            sprite->list_position = from->list_position;
            sprite->read_position = from->read_position;
            sprite->current_pattern = from->current_pattern;
            sprite->step_duration = from->step_duration;
            sprite->move_steps = from->move_steps;
            sprite->move_steps_done = from->move_steps_done;
            sprite->in_list = from->in_list;
            sprite->total_time = from->total_time;
            sprite->list_duration = from->list_duration;
            sprite->list_time = from->list_time;
            sprite->step_time = from->step_time;
            sprite->offset = from->offset;
            sprite->position = from->position;
            sprite->move_step = from->move_step;
            sprite->rotation = from->rotation;
            sprite->rotation_pivot_height = from->rotation_pivot_height;
            sprite->animation_name = from->animation_name;
            sprite->bounds = from->bounds;
            sprite->blend_override = from->blend_override;
            sprite->scale = from->scale;
            sprite->colour = from->colour;
            sprite->light_intensity = from->light_intensity;
            sprite->texture_filter = from->texture_filter;
            sprite->units_per_pixel = from->units_per_pixel;
            sprite->depth_spacing = from->depth_spacing;
            sprite->sound_count = from->sound_count;
            sprite->base_x = from->position.x;
            sprite->base_y = from->position.y;
            ok = sprite->data != nullptr;
        }
    } else {
        ok = sprite->Open(std::u16string(f).c_str(), 1);
    }
    if (!ok) {
        delete sprite;
        return nullptr;
    }
    sprite->scale.x = sprite->scale.y = float(DisplayScale);
    sprite->texture_filter = sprite->IsTransformed() ? gpu::texf::linear : gpu::texf::point;
    sprite->name = n;
    AppendSceneObject(SceneObject::sprite_kind, sprite_priority, n, nullptr, sprite);
    return sprite;
}

void MergeAnimationCommands(AnimationCommandList& target, AnimationCommandList& source, std::int32_t mode) {
    switch (mode) {
        case 0: target = std::move(source); break;
        case 1: target.insert(target.begin(), std::make_move_iterator(source.begin()), std::make_move_iterator(source.end())); break;
        case 2: target.insert(target.end(), std::make_move_iterator(source.begin()), std::make_move_iterator(source.end())); break;
        default: break;
    }
    source.clear();
}

void UploadStagingTexture(CLayer& layer) {
    if (!layer.staging) return;
    layer.upload_pending = false;
    // The copy takes the whole staging picture, so there is no dirty region
    // to mark.
    gpu::device_t* device = shell::GetD3DDevice();
    hresult_t hr = gpu::e_invalidarg;
    if (layer.texture && layer.texture->texture && layer.staging->texture)
        hr = device ? device->update_texture(*layer.staging->texture, *layer.texture->texture) : gpu::e_fail;
    if (gpu::failed(hr)) layer.upload_pending = true;
}

void UploadStagingTextures(bool reset) {
    if (!reset) return;
    for (SceneObject& o : SceneObjects())
        if (o.layer) UploadStagingTexture(*o.layer);
}

}  // namespace adv
