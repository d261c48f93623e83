/*
 * These tests cover the scene's list of layers and sprites: sorting, deletion by pattern, lookups,
 * animation commands and copies, then layers made from colours and picture files on a device. The
 * helpers append entries straight to the one global list and names() reads the result back, so
 * both fixtures empty that list before and after a test. An entry owns a reference to its layer or
 * sprite, and clearing the list is what gives it up. The device tests read the vertices and texels
 * a layer ends up with, since the half-pixel shift, the display scale and a deferred upload show
 * there.
 */
#include "adv/scene_objects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <vector>

#include "adv/adv_runtime.h"
#include "adv/adv_scene_draw.h"
#include "adv/adv_start.h"
#include "olib/scenario_services.h"
#include "script/script_host.h"
#include "graphics/sprite_fixture.h"

namespace {

using adv::AnimationCommand;
using adv::CLayer;
using adv::SceneObject;
using adv::SceneObjects;

// A layer entry made by hand, at x.
CLayer* add_layer(std::u16string name, std::int32_t priority, float x = 0) {
    // The reference the layer is born with passes to the entry, so clearing the list frees it. The
    // returned pointer is borrowed and goes bad when the entry is deleted, unless the test takes a
    // reference of its own.
    auto* layer = new CLayer();
    layer->position[0] = x;
    SceneObject o;
    o.name = std::move(name);
    o.priority = priority;
    o.layer = layer;
    SceneObjects().push_back(o);
    return layer;
}

// The sprite counterpart of add_layer. The kind has to be set here, while add_layer relies on the
// kind a new SceneObject starts with.
adv::CSprite* add_sprite(std::u16string name, std::int32_t priority) {
    auto* sprite = new adv::CSprite();
    SceneObject o;
    o.kind = SceneObject::sprite_kind;
    o.name = std::move(name);
    o.priority = priority;
    o.sprite = sprite;
    SceneObjects().push_back(o);
    return sprite;
}

// The names in list order, so that one comparison checks both which entries are left and how they
// are ordered.
std::vector<std::u16string> names() {
    std::vector<std::u16string> out;
    for (const SceneObject& o : SceneObjects()) out.push_back(o.name);
    return out;
}

// The entry list and the system flags are global. Both are reset before and after a test, so a
// test that stops halfway leaves nothing behind for the next one.
class SceneListTest : public ::testing::Test {
protected:
    void SetUp() override {
        adv::ClearSceneObjects(nullptr);
        adv::ResetSystemFlags();
    }
    void TearDown() override {
        adv::ClearSceneObjects(nullptr);
        adv::ResetSystemFlags();
    }
};

TEST_F(SceneListTest, SortIsByPriorityThenRightmostLayerFirstAndOtherwiseStable) {
    // The two layers of priority 10 end up side by side between the sprites once back and front
    // have left for the ends, and that is what lets right (400) pass left (100).
    add_sprite(u"s1", 10);
    add_layer(u"left", 10, 100);
    add_layer(u"right", 10, 400);
    add_sprite(u"s2", 10);
    add_layer(u"back", 5, 900);
    add_layer(u"front", 20, 0);
    adv::SortSceneObjects();
    // Among priority 10: the layer at 400 before the one at 100; the
    // sprites keep their places.
    EXPECT_EQ(names(), (std::vector<std::u16string>{u"back", u"s1", u"right", u"left", u"s2", u"front"}));
    adv::SortSceneObjects();  // in order already: unchanged
    EXPECT_EQ(names(), (std::vector<std::u16string>{u"back", u"s1", u"right", u"left", u"s2", u"front"}));
}

// One entry of a sort case: a layer at x, or a sprite when x is absent.
struct sort_entry_t {
    // Borrowed: the string must live until add_entries has copied it into the entry.
    const char16_t* name;
    std::int32_t priority;
    // An absent x asks for a sprite. NaN is a present value and asks for a layer whose x compares
    // as neither greater nor less than another.
    std::optional<float> x;
};

void add_entries(const std::vector<sort_entry_t>& entries) {
    for (const sort_entry_t& e : entries) {
        if (e.x)
            add_layer(e.name, e.priority, *e.x);
        else
            add_sprite(e.name, e.priority);
    }
}

TEST_F(SceneListTest, SortKeepsTheOrderOfEntriesItCannotTellApart) {
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    // The cases turn on what may pass what within one priority. In l1, s, l2, l3 the layer at 20
    // passes the one at 9 but stops at the sprite, although it also lies right of l1 at 1. The
    // layer at NaN stops its followers in the same way, because a comparison with NaN is false.
    const struct {
        const char* what;
        std::vector<sort_entry_t> entries;
        std::vector<std::u16string> sorted;
    } cases[] = {
        {"equal layers keep their order", {{u"a", 1, 5.f}, {u"b", 1, 5.f}, {u"c", 0, 5.f}, {u"d", 1, 5.f}},
         {u"c", u"a", u"b", u"d"}},
        {"a layer does not pass a sprite of its priority",
         {{u"l1", 3, 1.f}, {u"s", 3, {}}, {u"l2", 3, 9.f}, {u"l3", 3, 20.f}}, {u"l1", u"s", u"l3", u"l2"}},
        {"a lower priority passes sprites and layers", {{u"s", 3, {}}, {u"l", 3, 50.f}, {u"low", 1, 0.f}},
         {u"low", u"s", u"l"}},
        {"a layer at NaN holds its place as a sprite does",
         {{u"l1", 2, 1.f}, {u"n", 2, nan}, {u"l2", 2, 9.f}, {u"l3", 2, 3.f}}, {u"l1", u"n", u"l2", u"l3"}},
        {"sprites of other priorities do not hold layers back",
         {{u"s", 4, {}}, {u"l1", 2, 1.f}, {u"l2", 2, 8.f}, {u"t", 0, {}}}, {u"t", u"l2", u"l1", u"s"}},
        {"a reversed list", {{u"d", 3, 0.f}, {u"c", 2, 0.f}, {u"b", 1, 0.f}, {u"a", 0, 0.f}},
         {u"a", u"b", u"c", u"d"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        adv::ClearSceneObjects(nullptr);
        add_entries(c.entries);
        // Addresses noted before the sort. Finding them again afterwards shows that a pointer to
        // an entry, such as FindSceneObjectByPrefix returns, still points into the list once it is
        // sorted.
        std::vector<const SceneObject*> entries;
        for (const SceneObject& o : SceneObjects()) entries.push_back(&o);
        adv::SortSceneObjects();
        EXPECT_EQ(names(), c.sorted);
        // The entries are moved, not copied: each is where it was.
        for (const SceneObject* e : entries)
            EXPECT_NE(std::find_if(SceneObjects().begin(), SceneObjects().end(),
                                   [&](const SceneObject& o) { return &o == e; }),
                      SceneObjects().end());
    }
}

// The order an insertion sort by neighbours gives, on names, for lists
// made from few priorities, few x and sprites among the layers.
TEST_F(SceneListTest, SortGivesTheOrderOfAnInsertionSortByNeighbours) {
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    // Few values on purpose: with three priorities and five choices here, ties, sprites and NaN
    // layers meet often, and those are the cases where a general sort would differ from one by
    // neighbours.
    const std::optional<float> xs[] = {std::nullopt, 0.f, 1.f, 2.f, nan};
    // The fixed seed gives the same lists on each run, so the round number printed on a failure is
    // enough to find the list again.
    std::mt19937 rng(11);
    for (int round = 0; round < 300; ++round) {
        adv::ClearSceneObjects(nullptr);
        std::vector<sort_entry_t> entries;
        std::vector<std::u16string> names_made;
        // From 0 to 12 entries, named ea to el, so empty and one-entry lists can come up too.
        const int count = int(rng() % 13);
        // All names are made before the first c_str() is taken below. A short string may keep its
        // characters inside the string object, so a vector still growing would move them and leave
        // the borrowed pointers dangling.
        for (int i = 0; i < count; ++i) names_made.push_back(u"e" + std::u16string(1, char16_t(u'a' + i)));
        for (int i = 0; i < count; ++i)
            entries.push_back({names_made[i].c_str(), std::int32_t(rng() % 3), xs[rng() % std::size(xs)]});
        add_entries(entries);
        std::vector<sort_entry_t> expected = entries;
        // This is no strict weak ordering: a sprite ties with a layer at 1 and with a layer at 2,
        // yet the layer at 2 goes before the one at 1. std::sort and std::stable_sort require such
        // an ordering, so the expected list is made by the loops below.
        const auto before = [](const sort_entry_t& l, const sort_entry_t& r) {
            if (l.priority != r.priority) return l.priority < r.priority;
            return l.x && r.x && *l.x > *r.x;
        };
        // An entry moves forward one neighbour at a time and stops at the first it need not
        // precede, even if one further ahead would give way. Layer 1, sprite, layer 2 therefore
        // stays as it is, while an entry of lower priority passes all three.
        for (std::size_t i = 1; i < expected.size(); ++i)
            for (std::size_t j = i; j > 0 && before(expected[j], expected[j - 1]); --j)
                std::swap(expected[j], expected[j - 1]);
        std::vector<std::u16string> want;
        for (const sort_entry_t& e : expected) want.push_back(e.name);
        adv::SortSceneObjects();
        ASSERT_EQ(names(), want) << "round " << round;
    }
}

TEST_F(SceneListTest, ClearSceneObjectsByPattern) {
    // A leading star turns the match round: entries of that name stay and the others go. Names are
    // compared whole and without case, so "*A" keeps a and A, "a" deletes both, and "AB" takes ab
    // alone. A null pattern empties the list.
    const struct {
        const char16_t* pattern;
        std::vector<std::u16string> left;
    } cases[] = {
        {u"*A", {u"a", u"A"}},  // also deletes the entry literally named "*A"
        {u"a", {u"b", u"*A", u"ab"}},
        {u"AB", {u"a", u"b", u"A", u"*A"}},
        {u"zz", {u"a", u"b", u"A", u"*A", u"ab"}},
        {nullptr, {}},
    };
    for (const auto& c : cases) {
        adv::ClearSceneObjects(nullptr);
        // The five entries are made afresh for each case, as the deletion uses them up.
        for (const char16_t* n : {u"a", u"b", u"A", u"*A", u"ab"}) add_layer(n, 0);
        adv::ClearSceneObjects(c.pattern);
        EXPECT_EQ(names(), c.left) << (c.pattern ? "pattern" : "null");
    }
}

TEST_F(SceneListTest, DeletingReleasesTheEntrysReferences) {
    CLayer* layer = add_layer(u"kept", 0);
    layer->AddRef();  // a second holder, as a "#" copy's texture would be
    add_layer(u"gone", 0);
    adv::ClearSceneObjects(u"KEPT");
    // The entry's reference went with the entry and the second holder's is left. That second
    // reference is the reason the layer may still be read here.
    EXPECT_EQ(layer->reference_count, 1);
    layer->Release();
    EXPECT_EQ(names(), std::vector<std::u16string>{u"gone"});

    // Unlike ClearSceneObjects, this lets go of what the entry holds but leaves the entry in the
    // list, with a null layer. Code that walks the list can therefore meet an entry that has
    // nothing to draw.
    adv::ReleaseStandObject(SceneObjects().front());
    EXPECT_EQ(SceneObjects().size(), 1u);
    EXPECT_EQ(SceneObjects().front().layer, nullptr);
}

TEST_F(SceneListTest, LookupsIgnoreCase) {
    CLayer* bg = add_layer(u"BG", 0);
    CLayer* ev01 = add_layer(u"EV01", 0);
    add_layer(u"ev02", 0);
    adv::CSprite* sprite = add_sprite(u"\u00c9TOILE", 0);
    // The accented names show that the folding of case goes beyond ASCII letters.
    CLayer* accented = add_layer(u"\u0160ALA", 0);

    // The prefix search gives the first match in list order: "ev" finds EV01 before ev02, and the
    // empty prefix fits the very first entry. A prefix longer than the name, such as "ev01x",
    // finds nothing.
    ASSERT_NE(adv::FindSceneObjectByPrefix(u"ev"), nullptr);
    EXPECT_EQ(adv::FindSceneObjectByPrefix(u"ev")->layer, ev01);
    EXPECT_EQ(adv::FindSceneObjectByPrefix(u"")->layer, bg);
    EXPECT_EQ(adv::FindSceneObjectByPrefix(u"ev01x"), nullptr);
    // FindLayer wants the whole name, so the prefix that just found an entry fails here.
    EXPECT_EQ(adv::FindLayer(u"ev"), nullptr);
    EXPECT_EQ(adv::FindLayer(u"eV01"), ev01);
    EXPECT_EQ(adv::FindLayer(u"\u0161ala"), accented);
    EXPECT_EQ(adv::FindSprite(u"\u00e9toile"), sprite);
    // The name exists but belongs to the other kind: FindSprite passes over a layer, and FindLayer
    // over a sprite.
    EXPECT_EQ(adv::FindSprite(u"bg"), nullptr);
    EXPECT_EQ(adv::FindLayer(u"\u00e9toile"), nullptr);
    // EV01 was added second. The result has to be the entry in the list itself, not a copy of it.
    EXPECT_EQ(adv::FindSceneObjectOfLayer(ev01), &*std::next(SceneObjects().begin()));
    CLayer stray;
    EXPECT_EQ(adv::FindSceneObjectOfLayer(&stray), nullptr);
}

TEST_F(SceneListTest, CommandsTakeTheDurationsSignAsTheirBarrierMark) {
    // A duration above zero gives state 3, while zero or a negative one gives state 1. The sign is
    // used up by that, and the command stores the bare length: -1.5 becomes state 1 with 1.5.
    const struct {
        double duration;
        std::int32_t state;
        double stored;
    } cases[] = {{1.5, 3, 1.5}, {-1.5, 1, 1.5}, {0.0, 1, 0.0}};
    for (const auto& c : cases) {
        // The sum is global and grows from case to case, so the check is on its growth. Both
        // constructors add the stored length, which makes 2 · 1.5 = 3 for the duration -1.5 as
        // well.
        const double before = adv::AccumulatedAnimationTime();
        const AnimationCommand f(AnimationCommand::position, 1.0f, 2.0f, c.duration, 0);
        const AnimationCommand i(AnimationCommand::alpha, 200, c.duration);
        EXPECT_EQ(f.state, c.state);
        EXPECT_EQ(i.state, c.state);
        EXPECT_EQ(f.duration, c.stored);
        EXPECT_EQ(adv::AccumulatedAnimationTime() - before, 2 * c.stored);
        EXPECT_EQ(f.started, 0);
        // The integer constructor fills the integer and the float form of the argument, so either
        // can be read later.
        EXPECT_EQ(i.a.i, 200);
        EXPECT_EQ(i.a.f, 200.0f);
    }
    // Script values beyond 32 bits saturate in the integer form.
    const AnimationCommand big(AnimationCommand::alpha, 1e20f, -1e20f, 0, 0);
    // Converting a float outside the range of int is undefined in C++, so the value has to be
    // clamped before the conversion and not after it.
    EXPECT_EQ(big.a.i, 2147483647);
    // Written as a subtraction because 2147483648 does not fit an int, so its negation would have
    // a wider type.
    EXPECT_EQ(big.b.i, -2147483647 - 1);
}

TEST_F(SceneListTest, EasingBendsTheShare) {
    // Easing 0 leaves the share alone, a negative one runs ahead (0.5 becomes 0.75 at -2) and a
    // positive one lags behind (0.5 becomes 1/3 at 1). For the extremes, neither the negated
    // lowest int nor the highest plus one fits 32 bits, so a weight worked out in int would
    // overflow.
    const struct {
        float t;
        std::int32_t easing;
        float h;
    } cases[] = {
        {0.5f, 0, 0.5f},  {0.5f, -2, 0.75f}, {0.5f, 1, 1.0f / 3.0f}, {0.0f, -2, 0.0f},
        {1.0f, -2, 1.0f}, {0.0f, 1, 0.0f},   {1.0f, 1, 1.0f},
        // Extreme easings keep the ends and stay inside 0..1.
        {1.0f, 2147483647, 1.0f}, {0.0f, -2147483647 - 1, 0.0f}, {1.0f, -2147483647 - 1, 1.0f},
    };
    for (const auto& c : cases) EXPECT_NEAR(adv::EaseProgress(c.t, c.easing), c.h, 1e-6) << c.t << " " << c.easing;
}

TEST_F(SceneListTest, ProgressStartsThenEasesThenCompletes) {
    AnimationCommand c(AnimationCommand::position, 0.0f, 0.0f, -1.0, -2);
    EXPECT_EQ(c.Progress(0.25), 0.0f);  // the first step only starts
    EXPECT_EQ(c.started, 1);
    // The first step returned 0 but its time counted: 0.25 + 0.25 of a duration of 1.0 is t = 0.5,
    // which easing -2 bends to 0.75. The next 0.5 completes the command.
    EXPECT_NEAR(c.Progress(0.25), 0.75f, 1e-6);  // t = 0.5, u = 3
    EXPECT_EQ(c.Progress(0.5), 1.0f);
    // A negative step clears both the started mark and the elapsed time, so the same command can
    // run again from its beginning.
    EXPECT_EQ(c.Progress(-1.0), 0.0f);  // restart
    EXPECT_EQ(c.started, 0);
    EXPECT_EQ(c.elapsed, 0.0);

    // While the skip flag is set a command is complete at once, here on a step of no time and
    // straight after a restart, where the answer would otherwise be 0.
    adv::StoreSystemFlag(adv::system_flag::msg_skip_flag, true);
    EXPECT_EQ(c.Progress(0.0), 1.0f);
    // Cleared again so that the next check shows the zero duration at work and not the skip. Such
    // a command is complete on its first step, with no step that merely starts it.
    adv::StoreSystemFlag(adv::system_flag::msg_skip_flag, false);
    AnimationCommand instant(AnimationCommand::alpha, 0, 0.0);
    EXPECT_EQ(instant.Progress(0.0), 1.0f);
}

TEST_F(SceneListTest, MergeModes) {
    // The target holds command 1 and the source 2 and 3. Mode 0 replaces the target, mode 1 puts
    // the source in front, mode 2 puts it behind, and the unknown mode 7 leaves the target alone.
    // The source is emptied even then, so its commands are lost.
    const struct {
        std::int32_t mode;
        std::vector<std::int32_t> kinds;
    } cases[] = {{0, {2, 3}}, {1, {2, 3, 1}}, {2, {1, 2, 3}}, {7, {1}}};
    for (const auto& c : cases) {
        adv::AnimationCommandList target{AnimationCommand(1, 0, 0.0)};
        adv::AnimationCommandList source{AnimationCommand(2, 0, 0.0), AnimationCommand(3, 0, 0.0)};
        adv::MergeAnimationCommands(target, source, c.mode);
        std::vector<std::int32_t> kinds;
        for (const auto& k : target) kinds.push_back(k.kind);
        EXPECT_EQ(kinds, c.kinds) << c.mode;
        EXPECT_TRUE(source.empty()) << c.mode;
    }
}

TEST_F(SceneListTest, SpriteCloneSharesTheData) {
    adv::CSprite* source = add_sprite(u"A", 0);
    auto made = sprite_fixture::sprite_of(sprite_fixture::file({}));
    // The data is shared by hand, so it needs a reference for the source beside the one that made
    // keeps. The clone takes the third, which gives the count of 3 below.
    source->data = made->data;
    source->data->AddRef();
    source->position = {5, 6, 0};
    DisplayScale = 1.5;

    adv::CSprite* clone = adv::AddSpriteObject(u"b", u"#a");
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->data, source->data);
    EXPECT_EQ(source->data->reference_count, 3);
    // The clone takes its position from the source but its scale from DisplayScale.
    EXPECT_EQ(clone->position.x, 5.0f);
    EXPECT_EQ(clone->scale.x, 1.5f);
    EXPECT_EQ(clone->name, u"b");
    // AddSpriteObject is given no priority: the new entry gets 110, although its source stands at
    // 0.
    EXPECT_EQ(SceneObjects().back().priority, 110);
    EXPECT_EQ(SceneObjects().back().kind, SceneObject::sprite_kind);

    // A missing source, or one of the clone's own name (deleted first).
    EXPECT_EQ(adv::AddSpriteObject(u"c", u"#nothing"), nullptr);
    // The old entry of the new name goes before the source is looked up. B deletes b, which was
    // the source, so the call fails and the earlier clone is lost with it.
    EXPECT_EQ(adv::AddSpriteObject(u"B", u"#b"), nullptr);
    EXPECT_EQ(names(), std::vector<std::u16string>{u"A"});
    // DisplayScale is global and this fixture does not restore it.
    DisplayScale = 1.0;
}

// ------------------------------------------------------- with the device

class SceneLayerTest : public GraphicsTest {
protected:
    // The base set-up comes first because home_ is needed for the folder. The program root then
    // points at a folder of the test's own, where a picture named pic is found as bmp/pic.png.
    void SetUp() override {
        GraphicsTest::SetUp();
        adv::ClearSceneObjects(nullptr);
        program_ = home_ / "program";
        std::filesystem::create_directories(program_ / "bmp");
        file_roots_t roots = DefaultFileNameRoots();
        roots.program = program_;
        SetFileNameRoots(roots);
    }
    void TearDown() override {
        // The layers hold device textures, so they go before the base fixture is torn down.
        adv::ClearSceneObjects(nullptr);
        SetFileNameRoots(DefaultFileNameRoots());
        GraphicsTest::TearDown();
    }
    // A picture of one colour in the program's picture folder.
    void write_bmp_picture(const std::string& name, std::uint32_t w, std::uint32_t h, std::uint32_t colour) {
        // write_picture puts the file elsewhere, so it is moved to where LoadLayerPicture finds it
        // by its bare name. The bmp folder must exist already, which SetUp sees to.
        const std::u16string path = write_picture(name + ".png", w, h, [&](std::uint32_t, std::uint32_t) { return colour; });
        std::filesystem::rename(platform::text::utf16_to_utf8(path), program_ / "bmp" / (name + ".png"));
    }
    // Mirrors the bytes in a layer's vertex_copy: seven fields of four bytes, 28 in all. If the
    // layers' vertex format changes this has to follow, or corner() reads the wrong fields.
    struct vertex_t {
        float x, y, z, rhw;
        std::uint32_t colour;
        float u, v;
    };
    // Copies corner i out of the byte copy, which need not be aligned for a vertex_t. Corner 0 is
    // the top left and 3 the bottom right; i is not checked against vertex_count.
    static vertex_t corner(const CLayer& layer, std::size_t i) {
        vertex_t v;
        std::memcpy(&v, layer.vertex_copy.data() + i * sizeof v, sizeof v);
        return v;
    }
    std::filesystem::path program_;
};

TEST_F(SceneLayerTest, CreateLayerReplacesItsNameAndSpansTheScaledSize) {
    DisplayScale = 1.5;
    GameViewportRect.left = 10;
    GameViewportRect.top = 20;
    ASSERT_EQ(adv::CreateLayer(nullptr, 0x80FF0000u, 3, 100, 40), platform::gpu::ok);
    ASSERT_EQ(adv::CreateLayer(u"bg", 0x80FF0000u, 3, 100, 40), platform::gpu::ok);
    // A null name is accepted too, and after both calls a single entry is left, named bg.
    ASSERT_EQ(names(), std::vector<std::u16string>{u"bg"});
    const CLayer& layer = *SceneObjects().front().layer;
    EXPECT_EQ(layer.vertex_count, 4u);
    // The quad is shifted half a pixel up and left, as Direct3D 9 needs for texels to fall on
    // pixels: 100 · 1.5 - 0.5 = 149.5 and 40 · 1.5 - 0.5 = 59.5. The corners are relative to the
    // layer, whose place is in position and comes from the viewport unscaled.
    const vertex_t first = corner(layer, 0), last = corner(layer, 3);
    EXPECT_EQ(first.x, -0.5f);
    EXPECT_EQ(first.y, -0.5f);
    EXPECT_EQ(last.x, 149.5f);
    EXPECT_EQ(last.y, 59.5f);
    EXPECT_FLOAT_EQ(last.z, 0.1f);
    EXPECT_EQ(last.colour, 0x80FF0000u);
    EXPECT_EQ(layer.size_x, 150.0f);
    EXPECT_EQ(layer.position[0], 10.0f);
    EXPECT_EQ(layer.position[1], 20.0f);
    EXPECT_EQ(layer.texture, nullptr);
    EXPECT_EQ(SceneObjects().front().priority, 3);
}

TEST_F(SceneLayerTest, PictureLayersDirectDeferredAndCopied) {
    write_bmp_picture("pic", 6, 4, 0xFF00FF00u);
    GameViewportRect.left = 10;
    GameViewportRect.top = 20;
    DisplayScale = 2.0;
    for (bool deferred : {false, true}) {
        adv::ClearSceneObjects(nullptr);
        ASSERT_EQ(adv::LoadLayerPicture(0, u"BG", u"pic", 4, 2.0f, 1.0f, deferred), platform::gpu::ok) << deferred;
        CLayer& layer = *adv::FindLayer(u"BG");
        ASSERT_NE(layer.texture, nullptr);
        // The pivot is the middle of the 6 by 4 picture, before any scaling. The viewport's corner
        // is added to it for the place: 10 + 3 = 13 across and 20 + 2 = 22 down.
        EXPECT_EQ(layer.pivot[0], 3.0f);
        EXPECT_EQ(layer.pivot[1], 2.0f);
        EXPECT_EQ(layer.position[0], 13.0f);
        EXPECT_EQ(layer.base_y, 22.0f);
        EXPECT_EQ(corner(layer, 3).x, 6 * 2.0f * 2.0f - 0.5f);  // w · rx · s
        EXPECT_EQ(corner(layer, 3).y, 4 * 2.0f - 0.5f);
        // The texture may be wider than the picture, so u is the picture's share of the level,
        // taken twice for the repeat of 2. On a level 8 texels wide that would be 1.5.
        EXPECT_FLOAT_EQ(corner(layer, 3).u, 6.0f / float(layer.texture->level_width) * 2.0f);
        EXPECT_EQ(layer.repeat_x, 2.0f);
        EXPECT_EQ(layer.upload_pending, deferred);
        if (deferred) {
            // A deferred load keeps the pixels in a second, staging texture until the upload. The
            // layer's own texture exists from the start, so the size, pivot and corners checked
            // above do not depend on the upload.
            ASSERT_NE(layer.staging, nullptr);
            EXPECT_EQ(layer.staging->name.value_or(u""), u"pic(Tmp)");
            EXPECT_EQ(layer.texture->name.value_or(u""), u"pic");
            adv::UploadStagingTextures(false);  // lost: nothing
            EXPECT_TRUE(layer.upload_pending);
            adv::UploadStagingTextures(true);
            EXPECT_FALSE(layer.upload_pending);
            EXPECT_EQ(texel(*layer.texture->texture, 1, 1), 0xFF00FF00u);
        }
    }
    // A standing picture keeps its own size on a scaled screen.
    ASSERT_EQ(adv::LoadLayerPicture(1, u"st", u"pic", 4, 1.0f, 1.0f, false), platform::gpu::ok);
    // With 1 as first argument DisplayScale is left out: 6 - 0.5 = 5.5, where 0 would give 6 · 2 -
    // 0.5 = 11.5.
    EXPECT_EQ(corner(*adv::FindLayer(u"st"), 3).x, 5.5f);

    // "#": shares the texture, starts without commands.
    CLayer& source = *adv::FindLayer(u"BG");
    // The source gets a command and a place of its own, so that the copy shows which of them
    // carries over: the place does, the command does not.
    source.commands.emplace_back(AnimationCommand::alpha, 0, 1.0);
    source.position[0] = 77;
    ASSERT_EQ(adv::LoadLayerPicture(0, u"copy", u"#bg", 5, 1.0f, 1.0f, false), platform::gpu::ok);
    CLayer& copy = *adv::FindLayer(u"copy");
    EXPECT_EQ(copy.texture, source.texture);
    EXPECT_EQ(source.texture->reference_count, 2);
    EXPECT_TRUE(copy.commands.empty());
    EXPECT_EQ(copy.position[0], 77.0f);
    // The copy takes the source's corners as they are, with their repeat of 2, although the call
    // asked for 1.
    EXPECT_EQ(copy.vertex_copy, source.vertex_copy);

    // Failures leave no entry; a source of the new name is deleted first.
    EXPECT_EQ(adv::LoadLayerPicture(0, u"x", u"#nothing", 0, 1, 1, false), platform::gpu::e_fail);
    EXPECT_TRUE(platform::gpu::failed(adv::LoadLayerPicture(0, u"y", u"missing", 0, 1, 1, false)));
    EXPECT_EQ(adv::LoadLayerPicture(0, u"COPY", u"#copy", 0, 1, 1, false), platform::gpu::e_fail);
    EXPECT_EQ(names(), (std::vector<std::u16string>{u"BG", u"st"}));
}

// The start-up installs the upload as the device's reset hook: a reset
// brings a deferred picture onto the device.
TEST_F(SceneLayerTest, TheStartUpsResetHookUploadsDeferredPictures) {
    adv::InstallAdvServices();
    const auto hook = ScenarioService->device_reset_hook();
    ASSERT_NE(hook.function, nullptr);
    shell::AddDeviceResetHook(hook.function, hook.data);
    write_bmp_picture("late", 4, 4, 0xFF0000FFu);
    ASSERT_EQ(adv::LoadLayerPicture(0, u"BG", u"late", 0, 1.0f, 1.0f, true), platform::gpu::ok);
    CLayer& layer = *adv::FindLayer(u"BG");
    // Checked before the reset, since the flag being clear afterwards proves something only if it
    // was set.
    ASSERT_TRUE(layer.upload_pending);
    ASSERT_EQ(shell::GetD3DApplication()->Reset(nullptr), platform::gpu::ok);
    EXPECT_FALSE(layer.upload_pending);
    EXPECT_EQ(texel(*layer.texture->texture, 2, 2), 0xFF0000FFu);
    // The registration and the callback hook are global, so both are taken back by hand. The hook
    // is removed with the same pair of function and data it was added with.
    shell::RemoveDeviceResetHook(hook.function, hook.data);
    ScriptProcessCallbackHook = nullptr;
}

// Without a device reset, the scene's next draw brings a deferred picture
// onto the device.
TEST_F(SceneLayerTest, TheDrawUploadsAPendingDeferredPicture) {
    write_bmp_picture("soon", 4, 4, 0xFFFF0000u);
    ASSERT_EQ(adv::LoadLayerPicture(0, u"BG", u"soon", 0, 1.0f, 1.0f, true), platform::gpu::ok);
    CLayer& layer = *adv::FindLayer(u"BG");
    ASSERT_TRUE(layer.upload_pending);
    // The draw has to lie between begin_scene and end_scene. This test registers no reset hook and
    // calls no upload, so the pixels must arrive through DrawAdvScene.
    ASSERT_EQ(device().begin_scene(), platform::gpu::ok);
    adv::DrawAdvScene(1.0f);
    (void)device().end_scene();
    EXPECT_FALSE(layer.upload_pending);
    EXPECT_EQ(texel(*layer.texture->texture, 2, 2), 0xFFFF0000u);
}

}  // namespace
