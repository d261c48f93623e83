// The recipes of the cut-in, field-mark and smoke-puff ids. P is the
// request position, S the first float of its scale, A and B its free
// parameters, R the first float of its orientation. The field marks (692
// to 695) come back unregistered: their owner registers, places and deletes
// them; the cut-ins stay with the table.
#include <bit>

#include "effects/catalogue/dispatcher.h"
#include "effects/catalogue/request_values.h"
#include "effects/skills/cut_in.h"
#include "effects/skills/field_marks.h"

namespace {

namespace cut_in_mark_rows {

CEffect* Id3(const EffectRequest& r) {
    efEffect::SpawnSmokeBurst3(r.position, efEffect::ScaleOf(r));
    return nullptr;
}
CEffect* Id692(const EffectRequest& r) { return efEffect::SpawnTwinkle(r.position, efEffect::ScaleOf(r)); }
CEffect* Id693(const EffectRequest& r) { return new efEffect::CCircleTrap(r.position, efEffect::ScaleOf(r)); }
CEffect* Id694(const EffectRequest& r) { return efEffect::SpawnMagicBarrier694(r.position, efEffect::ScaleOf(r)); }
CEffect* Id695(const EffectRequest& r) { return new efEffect::CEncount(r.position, efEffect::ScaleOf(r)); }

constexpr float cut_in_centre[3] = {0, 0, 0};
constexpr float whole_size[2] = {1, 1};

CEffect* Id555(const EffectRequest& r) {
    (void)new efEffect::CCutIn(r.id == 555 ? 10 : 20, -1, 1, cut_in_centre, whole_size, false, false);
    return nullptr;
}
// A's raw bits are the character: records whose first parameter is of kind
// 1 or 3 put an integer's bits there, so 7 arrives as the float of bits 7.
CEffect* Id557(const EffectRequest& r) {
    (void)new efEffect::CCutIn(std::bit_cast<std::int32_t>(r.param_a), -1, 1, cut_in_centre, whole_size, false,
                               false);
    return nullptr;
}
// Character A with variant "a" at scale S, mirrored for a negative R, all in
// update group 2.
CEffect* Id653(const EffectRequest& r) {
    const float size[2] = {efEffect::ScaleOf(r), efEffect::ScaleOf(r)};
    EffectSpawnGroup2 = 1;
    (void)new efEffect::CCutIn(efEffect::WholeOf(r.param_a), 0, 1, cut_in_centre, size,
                               efEffect::WholeOf(r.orientation[0]) < 0, false);
    EffectSpawnGroup2 = 0;
    return nullptr;
}
// Character A, variant B, mirrored for a negative R; 586 with the voice.
CEffect* Id406(const EffectRequest& r) {
    (void)efEffect::SpawnCutIn(efEffect::WholeOf(r.param_a), efEffect::WholeOf(r.param_b), efEffect::ScaleOf(r),
                               efEffect::WholeOf(r.orientation[0]), r.id == 586);
    return nullptr;
}

}  // namespace cut_in_mark_rows

}  // namespace

void FillCutInMarkRows(EffectRecipeTable& table) {
    namespace rows = cut_in_mark_rows;
    const EffectRowSetter set(table);
    set(3, rows::Id3, "SpawnSmokeBurst3");
    set(555, rows::Id555, "CCutIn");
    set(556, rows::Id555, "CCutIn");
    set(557, rows::Id557, "CCutIn");
    set(653, rows::Id653, "CCutIn");
    set(406, rows::Id406, "SpawnCutIn");
    set(586, rows::Id406, "SpawnCutIn");
    set(692, rows::Id692, "CTwinkle");
    set(693, rows::Id693, "CCircleTrap");
    set(694, rows::Id694, "CMagicBarrier");
    set(695, rows::Id695, "CEncount");
}
