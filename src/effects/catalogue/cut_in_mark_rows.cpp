// The recipes of the cut-in, field-mark and smoke-puff ids. P is the
// request position, S the first float of its scale. The field marks (692
// to 695) come back unregistered: their owner registers, places and deletes
// them.
#include "effects/catalogue/dispatcher.h"
#include "effects/catalogue/request_values.h"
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

}  // namespace cut_in_mark_rows

}  // namespace

void FillCutInMarkRows(EffectRecipeTable& table) {
    namespace rows = cut_in_mark_rows;
    const auto set = [&table](std::int32_t id, EffectRecipe recipe, const char* name) {
        table[std::size_t(id - 1)] = {recipe, name};
    };
    set(3, rows::Id3, "SpawnSmokeBurst3");
    set(692, rows::Id692, "CTwinkle");
    set(693, rows::Id693, "CCircleTrap");
    set(694, rows::Id694, "CMagicBarrier");
    set(695, rows::Id695, "CEncount");
}
