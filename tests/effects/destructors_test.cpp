// The clean-up effects share when they are deleted: owned sprites, effects
// and lists, shared mesh records, the field fade left behind, and clearing
// the table while destructors make new effects.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "effect_engine_fixture.h"
#include "effects/blocks/destructors.h"
#include "effects/blocks/fades_lights.h"

namespace {

using namespace efEffect;

// Deletions seen by the probes, in order.
std::vector<int>& deleted() {
    static std::vector<int> order;
    return order;
}

// A logic effect that says when it is deleted; registered unless mode 0.
class probe_t : public CEffect {
public:
    explicit probe_t(int id, std::int32_t mode = register_reuse_slot)
        : CEffect(effect_kind_logic, 1, 1, 0, mode), id(id) {}
    ~probe_t() override { deleted().push_back(id); }
    bool Update(double) override { return true; }
    int id;
};

// An iceberg-like effect: a shared mesh and the fade back to full level.
class fading_t : public CEffect {
public:
    explicit fading_t(MeshReference mesh_) : CEffect(effect_kind_logic, 1, 1, 0, register_reuse_slot) {
        mesh = std::move(mesh_);
    }
    bool Update(double) override { return true; }
    MeshReference mesh;
    FieldFadeOnDelete fade;
};

// A special-fire-like effect: owns another effect, fades, holds resources.
class fire_t : public CEffect {
public:
    fire_t() : CEffect(effect_kind_logic, 1, 1, 0, register_reuse_slot) {}
    bool Update(double) override { return true; }
    ResourceHolder held;
    FieldFadeOnDelete fade;
    OwnedEffect owned;
};

class sprite_probe_t : public CBillboard {
public:
    explicit sprite_probe_t(int id) : CBillboard(SpriteInit{}, 1, 2), id(id) {}
    ~sprite_probe_t() override { deleted().push_back(id); }
    int id;
};

std::vector<CFieldFade*> field_fades() {
    std::vector<CFieldFade*> out;
    for (CEffect* e : Effects().entries)
        if (auto* fade = dynamic_cast<CFieldFade*>(e)) out.push_back(fade);
    return out;
}

class DestructorsTest : public effects_test::effect_device_test_t {
protected:
    void SetUp() override {
        effect_device_test_t::SetUp();
        deleted().clear();
    }
};

TEST_F(DestructorsTest, ClearingWhileDestructorsStartFadesLeavesNothingBehind) {
    // Slot 0 is freed first; the fading effects behind it then start fades
    // that take freed slots the clear has already passed.
    new probe_t(1);
    new fading_t(nullptr);
    new probe_t(2);
    new fire_t;
    ASSERT_EQ(Effects().kind_counts[effect_kind_logic], 4);

    ClearEffects();
    EXPECT_TRUE(Effects().entries.empty());
    EXPECT_TRUE(Effects().free_indices.empty());
    for (int kind = 0; kind < effect_kind_count; ++kind)
        EXPECT_EQ(Effects().kind_counts[std::size_t(kind)], 0) << "kind " << kind << ": an effect outlived the clear";
    EXPECT_EQ(deleted(), (std::vector<int>{1, 2}));
}

TEST_F(DestructorsTest, EveryFadingEffectLeavesItsOwnFadeBackToFullLevel) {
    auto* first = new fading_t(nullptr);
    auto* second = new fading_t(nullptr);
    delete first;
    ASSERT_EQ(field_fades().size(), 1u) << "even while another still runs";
    delete second;
    const std::vector<CFieldFade*> fades = field_fades();
    ASSERT_EQ(fades.size(), 2u);
    for (CFieldFade* fade : fades) {
        EXPECT_EQ(fade->duration, 1.0);
        EXPECT_EQ(fade->end_level, 1.0f);
        EXPECT_EQ(fade->delay, 0.0);
    }
}

TEST_F(DestructorsTest, ASharedMeshRecordGoesWithItsLastHolder) {
    auto mesh = std::make_shared<EffectMesh>();
    const std::weak_ptr<EffectMesh> watch = mesh;
    auto* first = new fading_t(mesh);
    auto* second = new fading_t(mesh);
    mesh.reset();
    delete first;
    EXPECT_FALSE(watch.expired());
    delete second;
    EXPECT_TRUE(watch.expired());
}

TEST_F(DestructorsTest, OwnedSpritesAndEffectsAreDeletedWithTheirOwner) {
    auto* fire = new fire_t;
    auto* kept = new probe_t(7);
    kept->flags |= effect_owner_keeps;
    fire->owned.Reset(kept);
    ASSERT_EQ(Effects().kind_counts[effect_kind_logic], 2);
    {
        OwnedSprite sprite;
        sprite.Reset(new sprite_probe_t(8));
        sprite.Reset(new sprite_probe_t(9));  // replacing deletes the old one
        EXPECT_EQ(deleted(), (std::vector<int>{8}));
    }
    delete fire;
    EXPECT_EQ(deleted(), (std::vector<int>{8, 9, 7}));
    // The owned effect left the table; only the fire's fade is in it.
    EXPECT_EQ(field_fades().size(), 1u);
    EXPECT_EQ(Effects().kind_counts[effect_kind_logic], 1);
}

// Each entry is cleared before the next is deleted, so a destructor that
// looks at the list sees only the effects still alive.
class listed_t : public probe_t {
public:
    listed_t(int id, const OwnedEffectList* list) : probe_t(id, 0), list(list) {}
    ~listed_t() override {
        for (const CEffect* e : list->effects) alive_seen.push_back(e != nullptr);
    }
    const OwnedEffectList* list;
    static inline std::vector<bool> alive_seen;
};

TEST_F(DestructorsTest, AnEffectListIsDeletedInOrderClearingEachEntry) {
    listed_t::alive_seen.clear();
    {
        OwnedEffectList list;
        for (int id = 0; id < 3; ++id) list.effects.push_back(new listed_t(id, &list));
    }
    EXPECT_EQ(deleted(), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(listed_t::alive_seen, (std::vector<bool>{false, true, true, false, false, true, false, false, false}));
}

TEST_F(DestructorsTest, DeletingAnUnregisteredEffectLeavesTheTableAlone) {
    auto* kept = new probe_t(1);
    auto* loose = new probe_t(2, 0);
    auto* taken_out = new probe_t(3);
    taken_out->Unregister();
    const std::vector<CEffect*> entries = Effects().entries;
    const std::vector<std::int32_t> free_indices = Effects().free_indices;
    delete loose;
    delete taken_out;
    EXPECT_EQ(Effects().entries, entries);
    EXPECT_EQ(Effects().free_indices, free_indices);
    EXPECT_EQ(Effects().kind_counts[effect_kind_logic], 1);
    delete kept;
}

TEST_F(DestructorsTest, AResourceHolderHoldsOnlyWhatLoaded) {
    ResourceHolder held;
    EXPECT_FALSE(held.HoldTexture(u"no_such_picture"));
    EXPECT_FALSE(held.HoldTexture(nullptr));
    EXPECT_TRUE(held.resources.textures.empty());
}

}  // namespace
