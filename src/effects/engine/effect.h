// The effect object and the process-wide effect table. Every visual or
// audible effect (a spell, a hit spark, a fade, a delayed sound) derives
// from CEffect; its constructor registers it in EffectTable, the frame code
// advances the whole table with UpdateEffects and draws it layer by layer
// with DrawEffectLayer (the engine core's entry points, olib/effect_services.h,
// which reach this engine through its service), and ClearEffects deletes
// everything when a scene ends. An effect whose Update reports it finished
// is deleted by the table, or only unregistered when its owner keeps it.
// Main thread only; Update and Draw may make and delete effects.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "olib/effect_services.h"

// Flag bits of an effect.
inline constexpr std::uint32_t effect_registered = 1;     // in the table
inline constexpr std::uint32_t effect_updated = 2;        // updated at least once
inline constexpr std::uint32_t effect_owner_keeps = 4;    // its owner deletes it

// Update and draw groups (bits of the masks); -1 belongs to every group.
inline constexpr std::int32_t effect_group_ordinary = 1;   // slowed, frozen under modal screens
inline constexpr std::int32_t effect_group_real_time = 2;  // runs at normal speed
inline constexpr std::int32_t effect_group_scenario = static_cast<std::int32_t>(0x80000000u);

// Kinds (layers) 0 to 16; 16 is never drawn.
inline constexpr std::int32_t effect_kind_count = 17;
inline constexpr std::int32_t effect_kind_logic = 16;

// Registration modes.
inline constexpr std::int32_t register_reuse_slot = 1;  // the last freed slot, else append
inline constexpr std::int32_t register_append = 3;      // append
inline constexpr std::int32_t register_by_kind = 5;     // kinds 1 and 2 append, others as mode 1

// A screen rectangle an effect covers.
struct effect_rect_t {
    float left, top, right, bottom;
};

class CEffect {
public:
    // Kind 0 to 16 (another kind throws std::out_of_range: it would index
    // past the kind counts); start 0 starts now, -d delays by d seconds;
    // mode 0 leaves the effect unregistered. While EffectSpawnGroup2 is set
    // the update mask is 2 unless -1 was given. The volume percent is
    // EffectVolumePercent's.
    CEffect(std::int32_t kind, std::int32_t update_mask, std::int32_t draw_mask, double start, std::int32_t mode);
    // Unregisters the effect if it is registered.
    virtual ~CEffect();
    CEffect(const CEffect&) = delete;
    CEffect& operator=(const CEffect&) = delete;

    virtual void SetPosition(const float* position);
    virtual void SetScale(float scale);
    virtual void SetColor(std::uint32_t argb);
    virtual void SetVisible(std::int32_t shown);
    virtual void SetActive(bool active, std::uint32_t word);
    virtual void Hook6(std::uint32_t a, std::uint32_t b);
    // Advances by dt seconds (the clock is already advanced); false when
    // finished.
    virtual bool Update(double dt) = 0;
    virtual bool Draw();
    virtual std::int32_t Hook9(std::uint32_t word);
    virtual void CollectRects(std::vector<effect_rect_t>& rects);

    // Places the effect in the table (modes 1, 3, 5; others leave it out);
    // nothing when it is registered already.
    void Register(std::int32_t mode);
    // Takes the effect out of the table; nothing when it is not in it.
    void Unregister();

    std::int32_t index = -1;
    std::int32_t kind = 0;
    std::uint32_t flags = 0;
    std::int32_t update_mask = 0;
    std::int32_t draw_mask = 0;
    std::int32_t volume_percent = 100;
    double time = 0;  // negative: start delay still running
    std::uint32_t user[3] = {0, 0, 0};
};

// A hold on an effect that learns when the effect is deleted, whoever
// deletes it (the table when the effect ends, ClearEffects at the end of a
// scene, the effect itself): get() is then null. An owner that keeps an
// effect the table may drop holds one, so it never deletes an effect twice
// and never mistakes a new effect at the same address for its own. Not
// copyable; main thread only.
class effect_handle_t {
public:
    explicit effect_handle_t(CEffect* effect = nullptr);
    ~effect_handle_t();
    effect_handle_t(const effect_handle_t&) = delete;
    effect_handle_t& operator=(const effect_handle_t&) = delete;

    // The effect, or null once it was deleted or handed back.
    CEffect* get() const noexcept { return effect_; }
    // The effect is alive, registered and its table slot holds it.
    bool in_table() const;
    // Deletes the effect when it is still alive; the handle is empty after.
    void reset();

private:
    friend class CEffect;
    CEffect* effect_;
};

// The process-wide table.
struct EffectTable {
    std::vector<CEffect*> entries;  // null: a free slot
    std::vector<std::int32_t> free_indices;  // last freed at the end
    std::array<std::int32_t, effect_kind_count> kind_counts{};
};
EffectTable& Effects();

// State of the passes.
extern double EffectFrameTime;            // dt of the running update, 0 outside it
extern std::int32_t EffectDrawMask;       // draw groups of the running layer draw
extern std::int32_t EffectCurrentLayer;   // layer of the running layer draw
extern std::int32_t EffectVolumePercent;  // copied into new effects; used by sound cues
// EffectUpdateMask and EffectSpawnGroup2 are the engine core's
// (olib/effect_services.h).

// Place the effect and return the slot used; they touch neither the flags
// nor the kind counts.
std::int32_t AddEffectReuseSlot(CEffect* effect);
std::int32_t AppendEffect(CEffect* effect);

// One effect's update; true while it lives. Null: false. Its Update runs
// with EffectVolumePercent set to the effect's and, for a group-2 effect,
// EffectSpawnGroup2 set. The volume is put back as it was afterwards; the
// spawn group is cleared (not put back) after every update that ran, so
// the callers that set it restore their own value after the pass. An
// effect deleted during its own Update (by itself, another effect or
// ClearEffects) is never touched again and gives false.
bool UpdateEffect(CEffect* effect);
// One effect's draw, when its time, groups, kind and first update allow.
void DrawEffect(CEffect* effect);
// DrawEffect over entries 0 to count - 1 (fewer when the table has
// shrunk under the loop).
void ForEachEffectDraw(std::size_t count);
// Frees the entries and the free indices.
void ReleaseEffectTable();

// The passes the effect service runs for the engine core's UpdateEffects,
// DrawEffectLayer and ClearEffects.
// The update pass: every entry present at its start, in index order, with
// EffectFrameTime = dt (0 again after); then the recent cue names count
// down when dt is not 0. True.
bool RunEffectUpdates(double dt);
// One layer with its device states (layer 0 alpha test and blending; 4 and
// 5 MODULATE2X on stage 0; kind 3 after layers 2 and 5), the world
// transform and the screen context refreshed and put back; nothing at all
// when nothing of the layer is registered. True.
bool RunEffectLayerDraw(std::int32_t layer, std::int32_t draw_mask);
// Deletes every entry in index order, sweeping again while a sweep deleted
// something (a destructor may start an effect, such as a field fade, in a
// slot already passed), frees the table, drops the screen context's held
// texture, forgets the recent cue names, volume back to 100.
void RunClearEffects();

// Installs the effect engine's service in the engine core's slot.
void InstallEffectEngine();
