/*
 * Checks how effect puppets are built from records, how record names lead to data files, and how a
 * waft moves a puppet until it has landed. The fake factory hands out implements that write their
 * calls to a journal, so tests can compare both arguments and order. Services, terrain and the
 * thread's code page are shared state that is set up and undone around the tests. Waft tests
 * publish an advancer container and step it by hand, while a suicider container keeps the waft
 * alive until it leaves.
 */
#include "olib/puppet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/service_fakes.h"
#include "olib/waft.h"
#include "platform/codepage.h"

using namespace orvik;

namespace {

struct made_t {
    std::uint32_t kind;
    std::u16string name;
    std::int32_t effect, other;
    float size, scale;
};

struct holder_t : puppet::height_holder_t {
    int updates = 0;
    void update() override { ++updates; }
};

struct fake_implement_t : puppet::implement_i {
    std::vector<std::string>* journal;
    vector3_t at{};
    std::shared_ptr<holder_t> holder = std::make_shared<holder_t>();
    explicit fake_implement_t(std::vector<std::string>* j) : journal(j) {}
    void attach_to_current_containers() override { journal->push_back("attach"); }
    vector3_t position() const override { return at; }
    // Stored as well as journalled, so a test can read where the puppet stands and also when it
    // was placed.
    void set_position(const vector3_t& p) override {
        at = p;
        journal->push_back("position");
    }
    // std::to_string writes six decimals, so a speed of 0.5 is journalled as "animation 0.500000".
    void start_animation(float speed) override { journal->push_back("animation " + std::to_string(speed)); }
    void set_model_value(float v) override { journal->push_back("model " + std::to_string(v)); }
    void set_fade_setting(float v) override { journal->push_back("fade " + std::to_string(v)); }
    void give_shadow(float size) override { journal->push_back("shadow " + std::to_string(size)); }
    // Only index 1 has a holder. A waft asking for another index would get null and the update
    // count would stay at 0.
    std::shared_ptr<puppet::height_holder_t> height_holder(int index) override {
        return index == 1 ? holder : nullptr;
    }
};

// A flat terrain at height 2 with cells of 4, levels of 0.5.
struct flat_terrain_t : Info::terrain_surface_i {
    // x grows with gx but z falls as gy grows. With the origin (10, 20) and cells of 4 set by the
    // fixture, grid (2, 2) lies at x = 10 + 8 = 18 and z = 20 - 8 = 12.
    vector3_t intersect_ray(float gx, float gy, float h) const override {
        return {origin_x + gx * cell_size, 2.0f + h, origin_z - gy * cell_size};
    }
    vector3_t point_at_height(float gx, float gy, float h) const override { return intersect_ray(gx, gy, h); }
};

class PuppetTest : public ::testing::Test {
protected:
    void SetUp() override {
        test_services::puppets().make = [this](std::uint32_t kind, const shared_wstring_t& name, std::int32_t effect,
                                                   std::int32_t other, float size, float scale, std::uint32_t) {
            made.push_back({kind, std::u16string(name.view()), effect, other, size, scale});
            auto impl = std::make_shared<fake_implement_t>(&journal);
            // A plain pointer that owns nothing: it may be used only while something else, such as
            // the puppet, still holds the implement.
            last = impl.get();
            return std::shared_ptr<puppet::implement_i>(std::move(impl));
        };
        test_services::puppets().shadows = [] { return true; };
        auto terrain = std::make_shared<flat_terrain_t>();
        terrain->origin_x = 10;
        terrain->origin_z = 20;
        terrain->cell_size = 4;
        terrain->level_height = 0.5f;
        terrain->reference = 0;
        Info::current_terrain() = terrain;
    }
    void TearDown() override {
        // The make fake captures the fixture, so it is removed before the fixture is destroyed.
        test_services::uninstall_all_services();
        Info::current_terrain().reset();
    }

    std::vector<made_t> made;
    std::vector<std::string> journal;
    fake_implement_t* last = nullptr;
};

}  // namespace

TEST_F(PuppetTest, EffectRecordNamesThePuppetFromItsHexNumbers) {
    // The name field holds two hexadecimal numbers: 12C is 300, which appears in decimal in the
    // puppet's name, and 1F is 31.
    puppet_record_t r{'E', "12C      1F", 2.0f, 1.5f, 0.0f, 0.5f, 0x8};
    auto p = puppet::make_effect_puppet(r, {1, 2, 3}, 2.0f, 7.0f);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->name().view(), u".EFFECT_300");
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].kind, std::uint32_t('E'));
    EXPECT_EQ(made[0].effect, 0x12C);
    EXPECT_EQ(made[0].other, 0x1F);
    EXPECT_FLOAT_EQ(made[0].size, 6.0f);
    // The whole journal is compared, so order counts too: the implement is attached before any
    // value is set. The argument 7.0 arrives as the model value and the record's 0.5 as the
    // animation speed.
    EXPECT_EQ(journal, (std::vector<std::string>{"attach", "model 7.000000", "position", "animation 0.500000",
                                                 "fade 0.000000"}));
    EXPECT_EQ(last->back, p.get());
    // Z is not a hexadecimal digit, so both numbers fall back to 0.
    EXPECT_EQ(puppet::effect_numbers("ZZ"), (std::pair<std::int32_t, std::int32_t>{0, 0}));
}

TEST_F(PuppetTest, OtherRecordsAreUpperCasedFormattedAndShadowed) {
    // The %02d is filled with 0, giving body00, and the result is then upper-cased. The record's
    // 3.0 arrives as the shadow size directly after attaching.
    puppet_record_t r{'m', "body%02d", 2.0f, 0.5f, 3.0f, 1.0f, 0x2};
    auto p = puppet::make_effect_puppet(r, {0, 0, 0}, 4.0f, 0.0f);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].name, u"BODY00");
    EXPECT_FLOAT_EQ(made[0].scale, 2.0f);
    EXPECT_FLOAT_EQ(made[0].size, 2.0f);
    EXPECT_EQ(journal[1], "shadow 3.000000");
}

TEST_F(PuppetTest, RecordNameIsCutAt511AndFormatsAreChecked) {
    char16_t out[512];
    // 600 letters do not fit the 512 units of the buffer: 511 are kept and the last unit holds the
    // terminator.
    puppet_record_t r{'S', std::string(600, 'a')};
    record_name_to_wide(r, out);
    EXPECT_EQ(std::u16string(out).size(), 511u);
    r.name = "x%s%n";
    r.flags = 0x4;
    record_name_to_wide(r, out);  // a bad format cannot read memory
    EXPECT_EQ(out[0], u'x');
}

TEST_F(PuppetTest, RecordExistenceByKind) {
    std::vector<std::pair<std::int32_t, std::u16string>> asked;
    // Notes each table asked for and builds a path that the exists fake accepts only for "hero",
    // so a true result shows that the name was passed on unchanged.
    test_services::data_files().name = [&](std::int32_t table, std::u16string_view name, std::u16string& path) {
        asked.emplace_back(table, std::u16string(name));
        path = u"/data/" + std::u16string(name);
        return true;
    };
    test_services::data_files().exists = [](std::u16string_view path) { return path == u"/data/hero"; };
    struct case_t {
        std::uint32_t kind;
        bool exists;
        std::int32_t table;
    } cases[] = {{'S', true, 5}, {'a', true, 14}, {'M', true, 16}, {'X', false, -1}, {'E', false, -1}};
    for (const auto& c : cases) {
        asked.clear();
        EXPECT_EQ(resource_record_exists(puppet_record_t{c.kind, "hero"}), c.exists) << char(c.kind);
        // A table of -1 marks kinds that must be refused without a lookup. Skipping ahead also
        // avoids reading asked[0] from an empty vector.
        if (c.table < 0) {
            EXPECT_TRUE(asked.empty());
            continue;
        }
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].first, c.table);
    }
}

TEST_F(PuppetTest, NonAsciiModelNameIsDecodedInTheThreadCodePage) {
    test_services::data_files().name = [](std::int32_t, std::u16string_view name, std::u16string& path) {
        path = u"/data/" + std::u16string(name);
        return true;
    };
    test_services::data_files().exists = [](std::u16string_view path) { return path == u"/data/h\u00E9ros"; };
    // The letter é is the two bytes C3 A9 in UTF-8 but the single byte E9 in Windows-1252. Under
    // UTF-8 a lone E9 begins a sequence that the following r does not continue, so the same name
    // is found only after the code page changes.
    platform::codepage::set_thread_ansi(platform::codepage::utf8);
    EXPECT_TRUE(resource_record_exists(puppet_record_t{'M', "h\xC3\xA9ros"}));
    EXPECT_FALSE(resource_record_exists(puppet_record_t{'M', "h\xE9ros"}));  // not UTF-8: replaced, not found
    platform::codepage::set_thread_ansi(platform::codepage::windows_1252);
    EXPECT_TRUE(resource_record_exists(puppet_record_t{'M', "h\xE9ros"}));
    // The puppet's model is asked for by the same decoded name.
    auto p = puppet::make_effect_puppet(puppet_record_t{'M', "h\xE9ros"}, {0, 0, 0}, 1.0f, 0.0f);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].name.substr(0, 2), u"H\u00E9") << "decoded, then upper-cased";
    // The setting belongs to the thread and would otherwise carry over into later tests.
    platform::codepage::clear_thread_ansi();
}

TEST_F(PuppetTest, WorldAndGridConvert) {
    // The inverse of the terrain formula: (18 - 10) / 4 = 2 and (20 - 12) / 4 = 2. The third value
    // is the height over the ground, 5 - 2 = 3, in world units and not in levels of 0.5.
    const vector3_t grid = Battle::world_to_grid({18, 5, 12});
    EXPECT_FLOAT_EQ(grid.x, 2.0f);
    EXPECT_FLOAT_EQ(grid.y, 2.0f);
    EXPECT_FLOAT_EQ(grid.z, 3.0f);
    const vector3_t back = Battle::grid_to_world({2, 2, 0});
    EXPECT_FLOAT_EQ(back.x, 18.0f);
    EXPECT_FLOAT_EQ(back.z, 12.0f);
}

class WaftTest : public PuppetTest {
protected:
    void SetUp() override {
        PuppetTest::SetUp();
        UpdateV2::publish_advancer_container(advancers);
    }
    void TearDown() override {
        // Drained first, so that wafts left over from a test go while the terrain and the fake
        // services are still in place.
        suiciders->drain();
        UpdateV2::publish_advancer_container(nullptr);
        PuppetTest::TearDown();
    }
    // A stopped step still carries dt as elapsed but gives 0 as input_elapsed, so a test can tell
    // whether the waft respects the pause.
    void step(double dt, bool running = true) {
        inputter::state_t s;
        s.running = running;
        s.advancing = running;
        s.elapsed = dt;
        s.input_elapsed = running ? dt : 0.0;
        advancers->walk_sorted(s);
    }
    std::shared_ptr<advancer::container_t> advancers = std::make_shared<advancer::container_t>();
    std::shared_ptr<suicider::container_t> suiciders = suicider::container_registry_get(0xA1F7);
};

TEST_F(WaftTest, SwaysThenLandsAndLeaves) {
    puppet_record_t r{'M', "hero", 1.0f, 1.0f, 0.0f, 1.0f, 0};
    auto p = puppet::make_effect_puppet(r, {18, 9, 12}, 1.0f, 0.0f);
    // Held weakly so that only the container keeps the waft alive once the scope below ends, and
    // so that its end can be seen.
    std::weak_ptr<Battle::Actor::internal::waft_t> weak;
    {
        auto w = Battle::Actor::internal::make_waft(p, {2, 2, 2}, 2);
        weak = w;
        EXPECT_EQ(w->container(), suiciders.get());
        // Level 2 of 0.5 over the reference: one unit above the ground.
        EXPECT_FLOAT_EQ(last->at.y, 3.0f);
        EXPECT_DOUBLE_EQ(w->offset, -2.0);
    }
    auto w = weak.lock();
    ASSERT_TRUE(w);

    step(0.5, false);
    EXPECT_DOUBLE_EQ(w->offset, -2.0);
    // The same half second that changed nothing while stopped now moves the offset by 0.5, from
    // -2.0 to -1.5.
    step(0.5);
    EXPECT_DOUBLE_EQ(w->offset, -1.5);
    // The swing follows the offset only upwards from 0.
    EXPECT_DOUBLE_EQ(w->swing, 0.0);
    EXPECT_FLOAT_EQ(last->holder->value, -1.5f);
    EXPECT_EQ(last->holder->updates, 1);
    step(1.5);
    step(0.5);
    EXPECT_DOUBLE_EQ(w->offset, 0.5);
    EXPECT_DOUBLE_EQ(w->swing, 0.5);
    // The phase is the running time, 0.5 + 1.5 + 0.5 = 2.5, without the stopped step. The holder
    // gets sin(2.5) * swing + offset, about 0.60 * 0.5 + 0.5 = 0.80.
    EXPECT_FLOAT_EQ(last->holder->value, static_cast<float>(std::sin(2.5) * 0.5 + 0.5));

    w->land({3, 3, 1});
    const double speed = w->offset_speed;
    // A second land moves the ground target but keeps the offset speed of the first, so the place
    // can still change during a landing without restarting it.
    w->land({4, 4, 0});
    EXPECT_EQ(w->ground.grid_x, 4.0f);
    EXPECT_DOUBLE_EQ(w->offset_speed, speed);
    EXPECT_DOUBLE_EQ(w->phase_speed, 3.0);
    EXPECT_DOUBLE_EQ(w->offset_target, -2.0);

    // The test's own pointer has to go first, or weak could not expire. The loop is bounded at 200
    // steps of 0.05, ten seconds in all, so a waft that stays fails the test instead of hanging
    // it.
    w.reset();
    for (int i = 0; i < 200 && !weak.expired(); ++i) step(0.05);
    EXPECT_TRUE(weak.expired());
    EXPECT_TRUE(suiciders->empty());
    EXPECT_FLOAT_EQ(last->at.y, 2.0f);  // on the ground
}

TEST_F(WaftTest, DeadPuppetStillLandsAndLeaves) {
    puppet_record_t r{'M', "hero", 1.0f, 1.0f, 0.0f, 1.0f, 0};
    auto p = puppet::make_effect_puppet(r, {18, 9, 12}, 1.0f, 0.0f);
    std::weak_ptr<Battle::Actor::internal::waft_t> weak = Battle::Actor::internal::make_waft(p, {2, 2, 0}, 1);
    // Taken before the puppet is dropped, because last may no longer be valid afterwards. The
    // shared holder can still show that the waft goes on updating.
    auto holder = last->holder;
    p.reset();
    step(0.25);
    EXPECT_NE(holder->updates, 0);
    weak.lock()->land({2, 2, 0});
    for (int i = 0; i < 200 && !weak.expired(); ++i) step(0.05);
    EXPECT_TRUE(weak.expired());
}
