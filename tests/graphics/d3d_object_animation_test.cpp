// Mesh animation and events on objects made in memory: a controller with
// keyframed sets the tests build, whose one animation moves a matrix of the
// test along x by 100 per period, and event tables added as the loader
// would add them.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/ds_sound.h"
#include "app/shell_fixture.h"
#include "common/audio_fixtures.h"
#include "files/file_names.h"
#include "files/hresult_name.h"
#include "graphics/d3d_object.h"
#include "graphics/mesh_files.h"

namespace {

namespace anim = platform::anim;
using graphics::AnimationEventTable;
using graphics::D3DObject;

// Event keys are given in these ticks and controller times in seconds, so tick 96 is 96 / 4800 =
// 0.02 s and tick 960 is 0.2 s.
constexpr double ticks = 4800;  // per second

// A set of `seconds` whose animation "bone" moves x from 0 to 100.
std::shared_ptr<anim::keyframed_set_t> moving_set(const std::string& name, double seconds,
                                                  anim::playback_t playback = anim::playback_t::loop) {
    anim::animation_keys_t keys;
    keys.name = "bone";
    // Two translation keys give a straight line from 0 to 100 over the whole set, so x tells the
    // position: a 1 s set at 0.25 s has x = 25, and a 0.5 s set at the same time has x = 50.
    keys.translation = {{0, {0, 0, 0}}, {seconds * ticks, {100, 0, 0}}};
    return std::make_shared<anim::keyframed_set_t>(name, ticks, playback, std::vector{keys});
}

// One call of the event callback, with the kind and value copied out so that a test can check them
// after the object and its tables are gone.
struct fired_t {
    std::string set;
    // Null for the final key of a set, which has no table entry behind it.
    const void* data;
    std::int32_t kind;  // -1 for null data
    std::int32_t value;
    double controller_time;
};

// Fixture for one object at a time. The object's controller writes its pose into bone_ and its
// callback appends to fired_, both through plain addresses, so the object must not be advanced
// once the fixture is gone.
class AnimationTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        std::filesystem::create_directories(home_ / "program" / "sound");
        file_roots_t roots = DefaultFileNameRoots();
        roots.program = home_ / "program";
        SetFileNameRoots(roots);
        // The test of failed choices searches the log text, so logging has to be on for the thread
        // that runs the tests.
        orvik::LOG::set_thread_log_switch(1);
    }
    void TearDown() override {
        // The object goes before the sound device because its event tables can hold references to
        // sounds. A test that releases the object itself must set object_ to null, or it would be
        // released twice here.
        if (object_) object_->Release();
        shell::DirectSound::Release();
        SetFileNameRoots(DefaultFileNameRoots());
        ShellTest::TearDown();
    }

    // An object whose controller holds the sets, in order.
    D3DObject* make(std::vector<std::shared_ptr<anim::keyframed_set_t>> sets, std::uint32_t max_events = 32) {
        // object_ is overwritten without a release, so a test that calls this in a loop has to
        // release the previous object at the end of each pass.
        object_ = new D3DObject();
        // max_events limits how many keys the controller can hold. With a limit of 1 a cross-fade
        // fails, which the test of failed choices relies on.
        object_->controller = std::make_shared<anim::controller_t>(4, 8, 2, max_events);
        // The output name must equal the "bone" key name in moving_set, since that is what ties
        // the animation to bone_.
        EXPECT_EQ(object_->controller->register_animation_output("bone", &bone_), platform::hr::s_ok);
        for (auto& set : sets) EXPECT_EQ(object_->controller->register_animation_set(set), platform::hr::s_ok);
        object_->event_callback = &record;
        // The callback argument is an integer, so the address of fired_ travels through it and
        // record() casts it back.
        object_->event_callback_argument = reinterpret_cast<std::uintptr_t>(&fired_);
        return object_;
    }
    // Recovers the whole event from the pointer it is given: data points at the kind field inside
    // an ObjectAnimationEvent, so subtracting that field's offset gives the start of the struct.
    // Null data leaves event null and is stored as kind -1 and value 0.
    static void record(const char* set, D3DObject* object, const void* data, std::uintptr_t argument) {
        const auto* event = static_cast<const graphics::ObjectAnimationEvent*>(nullptr);
        if (data) {
            event = reinterpret_cast<const graphics::ObjectAnimationEvent*>(
                      static_cast<const char*>(data) - offsetof(graphics::ObjectAnimationEvent, kind));
        }
        reinterpret_cast<std::vector<fired_t>*>(argument)->push_back(
            {set, data, event ? event->kind : -1, event ? event->value : 0, object->controller->time()});
    }
    // A playback of 0 loops the set and 1 plays it once, as the rows of the final key test show.
    static AnimationEventTable table(std::uint32_t playback, std::vector<graphics::AnimationEvent> events) {
        return {playback, std::move(events)};
    }
    // The translation sits in the fourth row of the matrix, so its first element is x.
    float x() const { return bone_.m[3][0]; }
    void write_sound(const std::string& name) {
        // 22050 zero bytes of 16-bit mono at 22050 Hz make half a second of silence, long enough
        // to be still playing when a test asks for its status right after the advance.
        const auto bytes = audio_fixtures::make_wav(1, 22050, 16, std::vector<std::uint8_t>(22050, 0));
        std::ofstream(home_ / "program" / "sound" / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

    D3DObject* object_ = nullptr;
    platform::math::matrix_t bone_ = platform::math::matrix_t::identity();
    std::vector<fired_t> fired_;
};

// Each event key fires inside the advance that crosses it, and reports the
// controller's time then: that time shows how the step was cut.
TEST_F(AnimationTest, StepsAdvanceInThirtiethsThenTheRemainder) {
    // key_ticks and seen_at run in parallel: seen_at[i] is the controller time at the end of the
    // slice that crosses key i, not the time of the key itself.
    struct row_t {
        double step;
        std::vector<std::uint32_t> key_ticks;
        std::vector<double> seen_at;
    };
    // In the last row the keys lie at 0.02, 0.052 and about 0.0917 s, one in each slice of 1/30 s,
    // so they are seen at 1/30, 2/30 and 0.1. An uncut step would report 0.1 for all three.
    const row_t rows[] = {
        {0.05, {96, 192}, {1.0 / 30, 0.05}},           // 1/30 then 1/60
        {1.0 / 60, {48}, {1.0 / 60}},                  // one call
        {0.1, {96, 250, 440}, {1.0 / 30, 2.0 / 30, 0.1}},
    };
    for (const row_t& row : rows) {
        SCOPED_TRACE(row.step);
        D3DObject* o = make({moving_set("Walk", 1)});
        std::vector<graphics::AnimationEvent> events;
        // The fields are tick, kind and value. The tick is repeated as the value so that each
        // recorded call can be matched to its key.
        for (std::uint32_t t : row.key_ticks) events.push_back({t, 5, t});
        o->AddEventTable("Walk", table(0, events));
        // The tables have to be added before this call, which builds their events into the
        // controller's sets, and the set is chosen after it.
        ASSERT_EQ(o->AssignEvent(), platform::hr::s_ok);
        ASSERT_EQ(o->SetAnimation(0, 0), platform::hr::s_ok);
        // Drops whatever was recorded during the setup, so the counts below belong to the advance
        // alone.
        fired_.clear();
        ASSERT_EQ(o->AdvanceAnimation(row.step), platform::hr::s_ok);
        ASSERT_EQ(fired_.size(), row.seen_at.size());
        for (std::size_t i = 0; i < fired_.size(); ++i) {
            EXPECT_EQ(fired_[i].value, std::int32_t(row.key_ticks[i]));
            EXPECT_NEAR(fired_[i].controller_time, row.seen_at[i], 1e-12);
        }
        // The slices must add up to the full step, with no time lost or counted twice.
        EXPECT_NEAR(o->controller->time(), row.step, 1e-12);
        EXPECT_DOUBLE_EQ(o->animation_time, row.step);
        EXPECT_NEAR(x(), 100 * row.step, 1e-3);
        o->Release();
        object_ = nullptr;
    }
}

TEST_F(AnimationTest, FirstChoiceNeverBlendsAndALaterOneFadesForAtMostThePeriod) {
    D3DObject* o = make({moving_set("Walk", 1), moving_set("Wave", 0.5)});
    // Reads the track afresh on each call, because weight, speed and enable change with every
    // choice and advance.
    const auto desc = [&](std::uint32_t track) {
        anim::track_desc_t d;
        EXPECT_EQ(o->controller->track_desc(track, d), platform::hr::s_ok);
        return d;
    };

    // The 0.3 s blend is ignored since nothing was playing before: track 1 gets full weight at
    // once.
    ASSERT_EQ(o->SetAnimation(0, 0.3), platform::hr::s_ok);
    EXPECT_EQ(o->current_track, 1);
    EXPECT_FALSE(desc(0).enable);
    EXPECT_EQ(desc(0).weight, 0.0f);
    EXPECT_TRUE(desc(1).enable);
    EXPECT_EQ(desc(1).weight, 1.0f);
    EXPECT_TRUE(o->flags & D3DObject::animation_changed);
    ASSERT_EQ(o->AdvanceAnimation(0.2), platform::hr::s_ok);
    // Had a 0.3 s fade been started, the weight would still be below 1 after 0.2 s.
    EXPECT_EQ(desc(1).weight, 1.0f);  // nothing keyed
    EXPECT_EQ(o->track_owned[1], 1);

    // Blend 2 s over a 0.5 s set: half-way at 0.25 s, done after 0.5 s.
    ASSERT_EQ(o->SetAnimation(1, 2.0), platform::hr::s_ok);
    // The two tracks take turns: the new set starts on track 0 while the old one fades out on
    // track 1.
    EXPECT_EQ(o->current_track, 0);
    EXPECT_EQ(o->current_set_index, 1);
    EXPECT_EQ(o->animation_time, 0.0);
    EXPECT_EQ(o->track_owned[0], 1);
    EXPECT_EQ(o->track_owned[1], 0);
    // Index -1 asks for the current set, here "Wave" with 0.5 s, and an index past the last set
    // gives -1.
    EXPECT_EQ(o->GetAnimationPeriod(-1), 0.5);
    EXPECT_EQ(o->GetAnimationPeriod(0), 1.0);
    EXPECT_EQ(o->GetAnimationPeriod(9), -1.0);
    EXPECT_EQ(desc(1).speed, 0.0f);  // the old set stands still while it fades
    ASSERT_EQ(o->AdvanceAnimation(0.25), platform::hr::s_ok);
    EXPECT_NEAR(desc(0).weight, 0.5f, 1e-4);
    EXPECT_NEAR(desc(1).weight, 0.5f, 1e-4);
    EXPECT_TRUE(desc(1).enable);
    // The total is now 0.25 + 0.3 = 0.55 s, past the 0.5 s fade, so the old track is switched off
    // and its weight has reached 0.
    ASSERT_EQ(o->AdvanceAnimation(0.3), platform::hr::s_ok);
    EXPECT_FALSE(desc(1).enable);
    EXPECT_NEAR(desc(1).weight, 0.0f, 1e-6);
    EXPECT_NEAR(desc(0).weight, 1.0f, 1e-6);
}

// AssignEvent is not called here, so no final key stops the set and the clock really runs past its
// end.
TEST_F(AnimationTest, HoldModeFadesAFinishedSetFromItsLastPose) {
    D3DObject* o = make({moving_set("Walk", 1, anim::playback_t::once), moving_set("Wave", 1)});
    o->flags = (o->flags & ~D3DObject::mode_mask) | D3DObject::hold_last_frame;
    ASSERT_EQ(o->SetAnimation(0, 0), platform::hr::s_ok);
    ASSERT_EQ(o->AdvanceAnimation(1.5), platform::hr::s_ok);
    ASSERT_EQ(o->SetAnimation(1, 0.5), platform::hr::s_ok);
    anim::track_desc_t old;
    ASSERT_EQ(o->controller->track_desc(1, old), platform::hr::s_ok);
    // The old track stands within 1e-9 below the 1 s period, not at the 1.5 s that were advanced,
    // so the fade starts from x close to 100.
    EXPECT_LT(old.position, 1.0);
    EXPECT_GT(old.position, 1.0 - 1e-9);
}

// The final key, a thirtieth of a second before the end, stops a once set
// (by its table, or without tables in hold mode) on its last pose; a loop
// set runs on and the key only reaches the event callback.
TEST_F(AnimationTest, TheFinalKeyHoldsAOnceSetAndLetsALoopRunOn) {
    struct row_t {
        const char* name;
        bool with_table;
        std::uint32_t playback;
        bool hold_mode;
        // Whether the set is expected to stop on its last pose.
        bool held;
    };
    const row_t rows[] = {
        {"once by its table", true, 1, false, true},
        {"loop", true, 0, false, false},
        {"no tables, hold mode", false, 0, true, true},
        {"no tables, normal mode", false, 0, false, false},
    };
    for (const row_t& row : rows) {
        SCOPED_TRACE(row.name);
        D3DObject* o = make({moving_set("Walk", 1)});
        if (row.with_table) o->AddEventTable("Walk", table(row.playback, {}));
        if (row.hold_mode) o->flags = (o->flags & ~D3DObject::mode_mask) | D3DObject::hold_last_frame;
        ASSERT_EQ(o->AssignEvent(), platform::hr::s_ok);
        ASSERT_EQ(o->SetAnimation(0, 0), platform::hr::s_ok);
        fired_.clear();
        // The final key of a 1 s set lies at 1 - 1/30, about 0.9667 s, so 0.95 s stops just short
        // of it.
        ASSERT_EQ(o->AdvanceAnimation(0.95), platform::hr::s_ok);
        EXPECT_TRUE(fired_.empty());
        EXPECT_NEAR(x(), 95, 1e-3);
        // The first slice runs from 0.95 to about 0.9833 s and crosses the key at 0.9667 s.
        ASSERT_EQ(o->AdvanceAnimation(0.3), platform::hr::s_ok);
        ASSERT_EQ(fired_.size(), 1u);
        EXPECT_EQ(fired_[0].set, "Walk");
        EXPECT_EQ(fired_[0].data, nullptr);
        EXPECT_NEAR(fired_[0].controller_time, 0.95 + 1.0 / 30, 1e-9);  // in the thirtieth that crosses it
        // The clock is at 1.25 s: a loop has wrapped to 0.25 s and x = 25, while a held set stays
        // at 100.
        EXPECT_NEAR(x(), row.held ? 100 : 25, 1e-3);
        // A held set gives up its track, a looping one keeps it.
        EXPECT_EQ(o->track_owned[1], row.held ? 0 : 1);
        ASSERT_EQ(o->AdvanceAnimation(1.0), platform::hr::s_ok);
        EXPECT_NEAR(x(), row.held ? 100 : 25, 1e-3);
        // At 2.25 s a loop has crossed its final key a second time, near 1.9667 s, but a held set
        // no longer reaches it.
        EXPECT_EQ(fired_.size(), row.held ? 1u : 2u);
        o->Release();
        object_ = nullptr;
    }
}

TEST_F(AnimationTest, SetLookupIgnoresCaseAndIsRebuiltAfterAssigningEvents) {
    D3DObject* o = make({moving_set("Walk", 1), moving_set("Run", 0.5), moving_set("walk", 2)});
    EXPECT_EQ(o->FindAnimationSet("WALK"), 0);  // the first of a name
    EXPECT_EQ(o->FindAnimationSet("run"), 1);
    EXPECT_EQ(o->FindAnimationSet("Fly"), -1);
    // Registered behind the object's back, so the lookup map built by the calls above doesn't know
    // it yet.
    ASSERT_EQ(o->controller->register_animation_set(moving_set("Fly", 1)), platform::hr::s_ok);
    EXPECT_EQ(o->FindAnimationSet("fly"), -1);  // the map is built once

    ASSERT_EQ(o->AssignEvent(), platform::hr::s_ok);
    // Index 3 shows that the rebuilt sets keep their order of registration, so indices held by
    // callers stay valid.
    EXPECT_EQ(o->FindAnimationSet("fly"), 3);
    EXPECT_EQ(o->FindAnimationSet("Run"), 1);
    // AssignEvent replaces the keyframed sets with compressed ones, which is why a second call has
    // to work from those.
    EXPECT_NE(dynamic_cast<anim::compressed_set_t*>(o->controller->animation_set(1).get()), nullptr);
    EXPECT_TRUE(o->flags & D3DObject::sets_with_events);
    EXPECT_TRUE(o->callback_handler);

    // A second assignment rebuilds from the compressed sets: the poses stay.
    ASSERT_EQ(o->AssignEvent(), platform::hr::s_ok);
    ASSERT_EQ(o->SetAnimation(o->FindAnimationSet("RUN"), 0), platform::hr::s_ok);
    ASSERT_EQ(o->AdvanceAnimation(0.25), platform::hr::s_ok);
    // "Run" lasts 0.5 s, so 0.25 s is half-way and x is 50 even after compressing twice.
    EXPECT_NEAR(x(), 50, 1e-3);

    // An object without a controller finds no set and can't assign events. It is kept out of
    // object_, which still holds the other object, and so needs its own release.
    auto* empty = new D3DObject();
    EXPECT_EQ(empty->FindAnimationSet("walk"), -1);
    EXPECT_EQ(empty->AssignEvent(), platform::hr::e_fail);
    empty->Release();
}

// A sound event plays its sound when the sound device loaded it; without a
// device, or when its file is missing, it reaches the event callback.
TEST_F(AnimationTest, SoundEventsPlayOrReachTheCallback) {
    // Kind 0 is a sound event, and its value picks the file: 7 loads se007.wav.
    write_sound("se007.wav");
    for (const bool device : {true, false}) {
        SCOPED_TRACE(device);
        if (device) {
            ASSERT_FALSE(platform::hr::failed(shell::DirectSound::Initialize()));
        }
        D3DObject* o = make({moving_set("Walk", 1)});
        // The keys lie at 0.02, 0.04 and 0.06 s, all within the 0.1 s advance. The third has kind
        // 3, so it goes to the callback with or without a device.
        o->AddEventTable("Walk", table(0, {{96, 0, 7}, {192, 0, 8}, {288, 3, 9}}));
        o->AddEventTable("Walk", table(1, {{48, 0, 7}}));  // the first table stays
        const auto& events = o->event_tables->at("Walk").events;
        ASSERT_EQ(events.size(), 3u);
        // The sound is loaded when the table is added, before AssignEvent, so the device has to
        // exist by then.
        shell::DSSound* sound = events[0].sound;
        EXPECT_EQ(sound != nullptr, device);
        EXPECT_EQ(events[1].sound, nullptr);  // no se008 file
        ASSERT_EQ(o->AssignEvent(), platform::hr::s_ok);
        ASSERT_EQ(o->SetAnimation(0, 0), platform::hr::s_ok);
        fired_.clear();
        ASSERT_EQ(o->AdvanceAnimation(0.1), platform::hr::s_ok);

        std::vector<std::int32_t> values;
        for (const fired_t& f : fired_) values.push_back(f.value);
        // With a device, 7 is played and not reported. Without one all three values come through,
        // in key order.
        EXPECT_EQ(values, device ? std::vector<std::int32_t>({8, 9}) : std::vector<std::int32_t>({7, 8, 9}));
        if (device) {
            EXPECT_TRUE(sound->GetStatus() & platform::audio::status_playing);
            // The object's reference is its only one: releasing the object
            // ends the sound.
            EXPECT_EQ(sound->reference_count, 1);
            o->Release();
            object_ = nullptr;
            std::lock_guard lock(shell::SoundLock());
            // The pointer serves only as a key for the lookup here, as the sound may no longer
            // exist after the object's release.
            EXPECT_FALSE(shell::GetDirectSound()->IsRegistered(sound));
            shell::DirectSound::Release();
        } else {
            o->Release();
            object_ = nullptr;
        }
    }
}

// A sound the device already destroyed is neither played nor released.
TEST_F(AnimationTest, ASoundGoneWithTheDeviceIsLeftAlone) {
    write_sound("se001.wav");
    ASSERT_FALSE(platform::hr::failed(shell::DirectSound::Initialize()));
    D3DObject* o = make({moving_set("Walk", 1)});
    o->AddEventTable("Walk", table(0, {{96, 0, 1}}));
    ASSERT_NE(o->event_tables->at("Walk").events[0].sound, nullptr);
    // The device goes before the object on purpose: the event keeps its old sound pointer, and the
    // advance and the release in TearDown must both cope with it.
    shell::DirectSound::Release();
    ASSERT_EQ(o->AssignEvent(), platform::hr::s_ok);
    ASSERT_EQ(o->SetAnimation(0, 0), platform::hr::s_ok);
    ASSERT_EQ(o->AdvanceAnimation(0.05), platform::hr::s_ok);
    // The key at 0.02 s falls back to the callback, just like a sound event whose file is missing.
    ASSERT_EQ(fired_.size(), 1u);
    EXPECT_EQ(fired_[0].kind, 0);
}

// The logged line has the form name:index:set, with placeholders for an object without a name and
// for an index that matches no set.
TEST_F(AnimationTest, AFailedChoiceLogsItsLineAndKeepsTheState) {
    struct row_t {
        const char* name;  // null: unnamed
        std::int32_t index;
        std::uint32_t max_events;
        bool first_succeeds;
        // Null means the message is put together below, since it contains the text of e_fail.
        const char* expected;
    };
    const std::string e_fail = HResultName(platform::hr::e_fail);
    const row_t rows[] = {
        {"hero", 5, 32, false, "D3DObject::SetAnimation: D3DERR_INVALIDCALL \"hero:5:(no anime)\""},
        {nullptr, -1, 32, false, "D3DObject::SetAnimation: D3DERR_INVALIDCALL \"(no name):-1:(no anime)\""},
        // A cross-fade whose keys find no room.
        {"hero", 0, 1, true, nullptr},
    };
    for (const row_t& row : rows) {
        D3DObject* o = make({moving_set("Walk", 1), moving_set("Wave", 1)}, row.max_events);
        if (row.name) {
            ASSERT_EQ(o->SetName(platform::text::utf8_to_utf16(row.name).c_str()), platform::hr::s_ok);
        }
        std::int32_t index = row.index;
        if (row.first_succeeds) {
            ASSERT_EQ(o->SetAnimation(1, 0), platform::hr::s_ok);
            index = 0;
        }
        // The state is taken after the optional first choice, so for the last row it must still
        // name set 1 and its track after the failure.
        const auto before_set = o->current_set_index;
        const auto before_track = o->current_track;
        EXPECT_TRUE(platform::hr::failed(o->SetAnimation(index, 0.5)));
        EXPECT_EQ(o->current_set_index, before_set);
        EXPECT_EQ(o->current_track, before_track);
        const std::string expected =
            row.expected ? row.expected : "D3DObject::SetAnimation: " + e_fail + " \"hero:0:Walk\"";
        EXPECT_NE(log_utf8().find(expected), std::string::npos) << expected << "\n" << log_utf8();
        o->Release();
        object_ = nullptr;
    }
}

}  // namespace

// A duplicate's event keys are its own: they keep firing with its own
// tables after the source has changed and gone.
TEST_F(AnimationTest, ADuplicateFiresItsOwnEventsAfterTheSourceIsGone) {
    D3DObject* source = make({moving_set("Walk", 1)});
    source->AddEventTable("Walk", table(0, {{960, 5, 7}}));
    ASSERT_EQ(source->AssignEvent(), platform::hr::s_ok);
    D3DObject* copy = source->Duplicate();
    ASSERT_NE(copy, nullptr);
    // If the copy shared the source's table, the value reported below would be 99 instead of 7.
    source->event_tables->at("Walk").events[0].value = 99;
    source->Release();
    // make() left the source in object_, so this hands the copy to TearDown for its release and
    // keeps the source from being released again.
    object_ = copy;
    ASSERT_EQ(copy->SetAnimation(0, 0), platform::hr::s_ok);
    fired_.clear();
    // The key at tick 960 lies at 0.2 s and is crossed once. The final key, near 0.9667 s, is not
    // reached, so exactly one call is expected.
    ASSERT_EQ(copy->AdvanceAnimation(0.25), platform::hr::s_ok);
    ASSERT_EQ(fired_.size(), 1u);
    EXPECT_EQ(fired_[0].kind, 5);
    EXPECT_EQ(fired_[0].value, 7);
    EXPECT_EQ(fired_[0].set, "Walk");
}
