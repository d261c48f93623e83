#include "effects/engine/effect.h"

#include <stdexcept>
#include <string>

#include "effects/engine/render_states.h"
#include "effects/engine/screen_context.h"
#include "effects/engine/sound_cues.h"
#include "olib/device_guards.h"
#include "olib/graphics_services.h"
#include "platform/gpu.h"

double EffectFrameTime = 0;
std::int32_t EffectDrawMask = -1;
std::int32_t EffectCurrentLayer = effect_kind_logic;
std::int32_t EffectVolumePercent = 100;

namespace {

namespace gpu = platform::gpu;

// The effect whose Update is running, and whether it has been deleted
// since (by itself, by another effect, by ClearEffects), so that its update
// never touches it afterwards. The table entry alone cannot tell: the freed
// slot and even the freed address may already hold a new effect. One
// pointer and a flag keep the pass loop cheap; an update run from inside an
// Update saves the enclosing one's watch on the stack (outer_watches), where
// the destructor still finds it.
struct update_watch_t {
    const CEffect* effect;
    bool deleted;
    update_watch_t* outer;
};
const CEffect* watched_effect = nullptr;
bool watched_deleted = false;
update_watch_t* outer_watches = nullptr;

// One level of updates (a pass, or an UpdateEffect called on its own): it
// saves the enclosing watch and the volume that the effects' Updates run
// under, and puts them back at its end, also when an Update throws. The
// spawn group is not put back: each effect's update clears it.
struct update_level_t {
    update_watch_t saved{watched_effect, watched_deleted, outer_watches};
    std::int32_t volume_percent = EffectVolumePercent;

    update_level_t() { outer_watches = &saved; }
    ~update_level_t() {
        watched_effect = saved.effect;
        watched_deleted = saved.deleted;
        outer_watches = saved.outer;
        EffectVolumePercent = volume_percent;
    }
    update_level_t(const update_level_t&) = delete;
    update_level_t& operator=(const update_level_t&) = delete;
};

bool in_group(std::int32_t mask, std::int32_t groups) { return (mask & groups) != 0; }

std::int32_t kind_count(std::int32_t kind) {
    if (kind < 0 || kind >= effect_kind_count) return 0;
    return Effects().kind_counts[static_cast<std::size_t>(kind)];
}

void draw_all() { ForEachEffectDraw(Effects().entries.size()); }

}  // namespace

EffectTable& Effects() {
    static EffectTable table;
    return table;
}

// --- CEffect ---

CEffect::CEffect(std::int32_t kind, std::int32_t update_mask, std::int32_t draw_mask, double start, std::int32_t mode)
    : kind(kind),
      update_mask(EffectSpawnGroup2 && update_mask != -1 ? effect_group_real_time : update_mask),
      draw_mask(draw_mask),
      volume_percent(EffectVolumePercent),
      time(start) {
    // The kind indexes the per-kind counts.
    if (kind < 0 || kind >= effect_kind_count)
        throw std::out_of_range("effect kind " + std::to_string(kind) + " outside 0 to 16");
    if (mode != 0) Register(mode);
}

namespace {
// The live handles; few at a time (the battle's resident effects).
std::vector<effect_handle_t*>& live_handles() {
    static std::vector<effect_handle_t*> handles;
    return handles;
}
}  // namespace

effect_handle_t::effect_handle_t(CEffect* effect) : effect_(effect) { live_handles().push_back(this); }

effect_handle_t::~effect_handle_t() { std::erase(live_handles(), this); }

bool effect_handle_t::in_table() const {
    if (!effect_ || !(effect_->flags & effect_registered)) return false;
    const EffectTable& table = Effects();
    const auto slot = static_cast<std::size_t>(effect_->index);
    return effect_->index >= 0 && slot < table.entries.size() && table.entries[slot] == effect_;
}

void effect_handle_t::reset() {
    // The destructor empties this handle (and every other on the effect).
    delete effect_;
    effect_ = nullptr;
}

CEffect::~CEffect() {
    for (effect_handle_t* handle : live_handles())
        if (handle->effect_ == this) handle->effect_ = nullptr;
    Unregister();
    if (this == watched_effect) watched_deleted = true;
    for (update_watch_t* w = outer_watches; w; w = w->outer)
        if (w->effect == this) w->deleted = true;
}

void CEffect::SetPosition(const float*) {}
void CEffect::SetScale(float) {}
void CEffect::SetColor(std::uint32_t) {}
void CEffect::SetVisible(std::int32_t) {}
void CEffect::SetActive(bool, std::uint32_t) {}
void CEffect::Hook6(std::uint32_t, std::uint32_t) {}
bool CEffect::Draw() { return true; }
std::int32_t CEffect::Hook9(std::uint32_t) { return 1; }
void CEffect::CollectRects(std::vector<effect_rect_t>&) {}

void CEffect::Register(std::int32_t mode) {
    if (flags & effect_registered) return;
    std::int32_t placed;
    if (mode == register_reuse_slot || (mode == register_by_kind && kind != 1 && kind != 2)) {
        placed = AddEffectReuseSlot(this);
    } else if (mode == register_append || mode == register_by_kind) {
        placed = AppendEffect(this);
    } else {
        return;
    }
    flags |= effect_registered;
    index = placed;
    ++Effects().kind_counts[static_cast<std::size_t>(kind)];
}

void CEffect::Unregister() {
    if (!(flags & effect_registered)) return;
    flags &= ~effect_registered;
    EffectTable& table = Effects();
    const auto slot = static_cast<std::size_t>(index);
    // Only the slot that still holds this effect is freed.
    if (index >= 0 && slot < table.entries.size() && table.entries[slot] == this) {
        table.entries[slot] = nullptr;
        table.free_indices.push_back(index);
    }
    --table.kind_counts[static_cast<std::size_t>(kind)];
}

// --- the table ---

std::int32_t AddEffectReuseSlot(CEffect* effect) {
    EffectTable& table = Effects();
    if (table.free_indices.empty()) return AppendEffect(effect);
    const std::int32_t slot = table.free_indices.back();
    table.free_indices.pop_back();
    table.entries[static_cast<std::size_t>(slot)] = effect;
    return slot;
}

std::int32_t AppendEffect(CEffect* effect) {
    EffectTable& table = Effects();
    table.entries.push_back(effect);
    return static_cast<std::int32_t>(table.entries.size() - 1);
}

void ReleaseEffectTable() {
    EffectTable& table = Effects();
    std::vector<CEffect*>().swap(table.entries);
    std::vector<std::int32_t>().swap(table.free_indices);
}

// --- one effect ---

namespace {

// Clears the spawn group when an effect's update ends, also when its
// Update throws.
struct spawn_group_reset_t {
    spawn_group_reset_t() = default;
    ~spawn_group_reset_t() { EffectSpawnGroup2 = 0; }
    spawn_group_reset_t(const spawn_group_reset_t&) = delete;
    spawn_group_reset_t& operator=(const spawn_group_reset_t&) = delete;
};

// One effect's update inside an update level. Its Update runs with the
// spawn group set when the effect is in group 2 (else as it stands) and
// under the effect's volume; the level puts the volume back at its end.
// The spawn group is cleared after every update, not put back: a caller
// that ran the pass with it set (a modal screen) sees it only until the
// first effect's update ends, so the effects that ordinary effects spawn
// stay ordinary. Nothing between two effects of a pass reads the volume,
// so each effect setting its own is the same as putting it back after
// every effect. Inline so the pass loop runs it without a call of its own.
inline bool update_in_level(CEffect* effect) {
    double dt = EffectFrameTime;
    if (!in_group(effect->update_mask, EffectUpdateMask)) dt = 0;
    if (effect->time < 0) [[unlikely]] {
        effect->time += dt;
        if (effect->time < 0) return true;
        // The delay's overshoot is this step's time; the clock starts at 0.
        dt = effect->time;
        effect->time = 0;
    }
    if (!(effect->flags & effect_updated)) dt = 0;

    const spawn_group_reset_t clear_spawn_group;
    if (in_group(effect->update_mask, effect_group_real_time)) EffectSpawnGroup2 = 1;
    EffectVolumePercent = effect->volume_percent;

    effect->time += dt;
    watched_effect = effect;
    watched_deleted = false;
    const bool alive = effect->Update(dt);
    bool result = false;
    if (watched_deleted) {
        // Gone already: not touched again.
    } else if (alive) {
        if (!(effect->flags & effect_updated)) effect->flags |= effect_updated;
        result = true;
    } else if (effect->flags & effect_owner_keeps) {
        effect->Unregister();
        effect->flags |= effect_updated;
    } else {
        delete effect;
    }
    return result;
}

}  // namespace

bool UpdateEffect(CEffect* effect) {
    if (!effect) return false;
    const update_level_t level;
    return update_in_level(effect);
}

void DrawEffect(CEffect* effect) {
    if (!effect || effect->time < 0) return;
    if (in_group(effect->draw_mask, EffectDrawMask) && effect->kind == EffectCurrentLayer &&
        (effect->flags & effect_updated))
        effect->Draw();
}

void ForEachEffectDraw(std::size_t count) {
    // The table is read afresh each step: a Draw may make or delete effects,
    // and ClearEffects may even release the table under the loop.
    const EffectTable& table = Effects();
    for (std::size_t i = 0; i < count && i < table.entries.size(); ++i) DrawEffect(table.entries[i]);
}

// --- the passes ---

bool RunEffectUpdates(double dt) {
    EffectFrameTime = dt;
    const EffectTable& table = Effects();
    // Effects appended during the pass wait for the next one; one placed in
    // a free slot ahead of the loop is reached in this one.
    const std::size_t count = table.entries.size();
    {
        const update_level_t level;
        for (std::size_t i = 0; i < count && i < table.entries.size(); ++i)
            if (CEffect* effect = table.entries[i]) update_in_level(effect);
    }
    if (dt != 0) CountDownEffectSounds(dt);
    EffectFrameTime = 0;
    return true;
}

bool RunEffectLayerDraw(std::int32_t layer, std::int32_t draw_mask) {
    const EffectTable& table = Effects();
    std::int32_t present = kind_count(layer);
    if (layer == 2 || layer == 5) present += kind_count(3);
    if (present == 0 || table.entries.empty() || table.entries.size() == table.free_indices.size()) return true;

    ScreenContext::Refresh();
    {
        orvik::graphic::transform_guard_t world(orvik::graphic::transform_world);
        EffectCurrentLayer = layer;
        EffectDrawMask = draw_mask;
        switch (layer) {
            case 0: {
                // Set in this order; the array restores them in reverse.
                const RenderStateSaver states[] = {
                    {gpu::rs::alpharef, 8},
                    {gpu::rs::alphafunc, gpu::cmp::greaterequal},
                    {gpu::rs::alphatestenable, 1},
                    {gpu::rs::alphablendenable, 1},
                    {gpu::rs::srcblend, gpu::blend::srcalpha},
                    {gpu::rs::destblend, gpu::blend::invsrcalpha},
                };
                draw_all();
                break;
            }
            case 2:
                draw_all();
                EffectCurrentLayer = 3;
                draw_all();
                EffectCurrentLayer = 2;
                break;
            case 4:
            case 5:
                {
                    const TextureStageStateSaver colour(gpu::tss::colorop, gpu::top::modulate2x);
                    draw_all();
                }
                if (layer == 5) {
                    // Kind 3 draws with the colour operation of the caller.
                    EffectCurrentLayer = 3;
                    draw_all();
                    EffectCurrentLayer = 5;
                }
                break;
            default: draw_all(); break;
        }
    }
    ScreenContext::ClearRefreshed();
    return true;
}

void RunClearEffects() {
    // Destructors may delete or make other effects: the table is read afresh,
    // and swept again while a sweep deleted anything, because an effect made
    // by a destructor (a field fade) may take a slot the sweep has passed.
    EffectTable& table = Effects();
    for (bool deleted = true; deleted;) {
        deleted = false;
        for (std::size_t i = 0; i < table.entries.size(); ++i)
            if (CEffect* effect = table.entries[i]) {
                delete effect;
                deleted = true;
            }
    }
    ReleaseEffectTable();
    ScreenContext::ReleaseHeldTexture();
    ClearEffectSounds();
    EffectVolumePercent = 100;
}
