/*
 * Follows a sound from its name or voice key to a playing buffer: the volume arithmetic, the cache
 * of loaded buffers, the choice among voice records and names, and the requests that play nothing.
 * The tests write short WAV files and a voice table into the program folder, then read the result
 * from the returned buffer or from the device's list of sounds. Since that list grows as sounds
 * start, a test notes its length first and looks only past that mark. The cache, the voice table,
 * the random generator and the settings are shared by the whole process, so a test clears, reloads
 * or reseeds them where a result depends on them.
 */
#include <cmath>
#include <cstring>

#include "common/service_fakes.h"
#include "app/settings.h"
#include "files/fld_table.h"
#include "sound_fixture.h"

namespace {

using namespace shell;
using orvik::sound::voice_key_t;
using orvik::sound::voiceinf_t;
namespace audio = platform::audio;

class SoundFrontTest : public SoundTest {
protected:
    void SetUp() override {
        SoundTest::SetUp();
        // Set after the base SetUp, which puts the settings back to their defaults and would undo
        // both levels.
        ProcessSettings().sound_level = 10000;
        ProcessSettings().current_voice_level = 10000;
        test_services::scenario().voice_volume = {};
    }
    void TearDown() override {
        test_services::scenario().voice_volume = {};
        SoundTest::TearDown();
    }

    void sound_file(const std::string& name, std::size_t bytes = 800) {
        write("sound/" + name + ".wav", flat_wav(1, 8000, bytes, 0x10));
    }
    void voice_file(const std::string& name) { write("voice/" + name + ".wav", flat_wav(1, 8000, 800, 0x10)); }

    // Builds one voice record from zeroed memory, so what is not given stays zero or empty. It
    // takes at most three names, as there are three fields to fill. The volume is a percentage.
    static voiceinf_t record(std::uint32_t key0, std::uint16_t key1, std::uint16_t group,
                             std::initializer_list<const char16_t*> names, std::int16_t volume = 100) {
        voiceinf_t r {};
        r.key0 = key0;
        r.key1 = key1;
        r.group = group;
        r.volume = volume;
        char16_t* fields[] = {r.file1, r.file2, r.file3};
        // Copying stops one short of the size, so the zero already there ends the name: at most 10
        // characters in the first field and 11 in the others.
        const std::size_t sizes[] = {11, 12, 12};
        int i = 0;
        for (const char16_t* name : names) {
            std::u16string_view n(name);
            std::copy(n.begin(), n.begin() + std::min(n.size(), sizes[i] - 1), fields[i]);
            // An empty name still uses up its slot, so {x1, "", x3} fills the first and third
            // fields.
            ++i;
        }
        return r;
    }
    void voice_table(const std::vector<voiceinf_t>& records) {
        write("data/btVoice.dat",
              orvik::FLD::make_file(1, sizeof(voiceinf_t), records.data(), static_cast<std::uint32_t>(records.size())));
        // The mark comes after the file is written, so that the next lookup reads the new records
        // and not those of an earlier table.
        orvik::sound::voice_table().set_needs_load();
    }

    // The volumes of the sounds started since the mark.
    std::vector<std::int32_t> volumes_from(std::size_t mark) const {
        std::vector<std::int32_t> out;
        std::size_t i = 0;
        // The mark is a position in the list, so it holds only while no earlier sound leaves the
        // list and new ones are added at the back.
        for (const DSSound* s : GetDirectSound()->sounds)
            if (i++ >= mark) out.push_back(s->volume);
        return out;
    }
    static std::size_t sound_count() { return GetDirectSound()->sounds.size(); }
};

TEST_F(SoundFrontTest, VolumeScalesAndPan) {
    struct linear_t {
        std::int32_t volume;
        double linear;
    };
    // Between the ends the expected value is 10 to the power volume / 3320, so -1000 gives 0.4998.
    // At -10000 and below it is exactly 0, not the small remainder the formula would leave, and
    // above 0 it stays at 1.
    for (const linear_t& c : std::initializer_list<linear_t> {{-10000, 0.0}, {-20000, 0.0}, {0, 1.0}, {300, 1.0}, {-1000, 0.499799}})
        EXPECT_NEAR(VolumeToLinear(c.volume), c.linear, 1e-6) << c.volume;

    struct to_volume_t {
        double x;
        std::int32_t ds, channel;
    };
    // The way back is 3320 times log10(x), cut toward zero: 0.5 gives -999.4 and so -999. The
    // channel scale is the same value plus 10000, here 9001. A factor of 1e-6 would give -19920
    // and is held at -10000.
    for (const to_volume_t& c : std::initializer_list<to_volume_t> {
             {0.0, -10000, 0}, {-1.0, -10000, 0}, {1.0, 0, 10000}, {2.0, 0, 10000}, {0.5, -999, 9001}, {1e-6, -10000, 0}}) {
        EXPECT_EQ(LinearToDirectSoundVolume(c.x), c.ds) << c.x;
        EXPECT_EQ(LinearToVolume(c.x), c.channel) << c.x;
    }

    struct scale_t {
        std::int32_t volume;
        double factor;
        std::int32_t out;
    };
    // The volume is made linear, multiplied and turned back: -1000 is 0.4998, half of it is
    // 0.2499, and that is -1999. Silence is 0 in linear terms, so doubling it leaves it silent.
    for (const scale_t& c : std::initializer_list<scale_t> {{-1000, 0.5, -1999}, {0, 1.0, 0}, {0, 0.75, -414}, {-10000, 2.0, -10000}})
        EXPECT_EQ(orvik::sound::scale_volume(c.volume, c.factor), c.out) << c.volume << " x " << c.factor;

    struct pan_t {
        float pan;
        std::int32_t out;
    };
    // The size of the pan follows the volume scale for 1 - |pan|, and its sign gives the side: 0.5
    // leaves 0.5, or -999, and becomes 999. At 0.99999 the remainder is so small that the result
    // is held at 10000.
    for (const pan_t& c : std::initializer_list<pan_t> {
             {-0.5f, -999}, {0.5f, 999}, {-1.0f, -10000}, {1.0f, 10000}, {-3.0f, -10000}, {0.0f, 0}, {0.99999f, 10000}})
        EXPECT_EQ(PanToDirectSoundPan(c.pan), c.out) << c.pan;
}

TEST_F(SoundFrontTest, CacheSharesNamesAcrossCaseAndEvictsTheLeastRecentlyUsed) {
    sound_file("se001");
    const auto lower = LoadSoundBuffer(orvik::sound::kind_sound_effect, u"se001", 0);
    const auto upper = LoadSoundBuffer(orvik::sound::kind_sound_effect, u"SE001", 0);
    ASSERT_TRUE(lower);
    EXPECT_EQ(lower, upper);
    EXPECT_EQ(SoundCacheSize(), 1u);
    EXPECT_EQ(lower->name.view(), u"SE001");
    EXPECT_EQ(lower->byte_count, 800u);
    // 800 bytes / (8000 samples a second * 2 bytes a sample) = 0.05 s.
    EXPECT_DOUBLE_EQ(lower->duration, 0.05);
    EXPECT_TRUE(std::isnan(lower->gain));

    // 128 entries; the first is used again, so the second is the oldest.
    std::vector<std::shared_ptr<orvik::sound::buffer_t>> held {lower};
    // The 127 names se1002 to se1128 join se001 to make 128 entries, with held[i - 1] belonging to
    // se(1000 + i). Holding the buffers also keeps an evicted one alive, so a buffer loaded anew
    // cannot get the same address and pass for the old one.
    for (int i = 2; i <= 128; ++i) {
        const std::string name = "se" + std::to_string(1000 + i);
        sound_file(name, 16);
        held.push_back(LoadSoundBuffer(orvik::sound::kind_sound_effect, platform::text::utf8_to_utf16(name), 0));
        ASSERT_TRUE(held.back()) << name;
    }
    EXPECT_EQ(SoundCacheSize(), 128u);
    // This hit makes se001 the newest entry and leaves se1002 the oldest, so the next new name
    // pushes out se1002.
    EXPECT_EQ(LoadSoundBuffer(orvik::sound::kind_sound_effect, u"se001", 0), lower);
    sound_file("se9999", 16);
    ASSERT_TRUE(LoadSoundBuffer(orvik::sound::kind_sound_effect, u"se9999", 0));
    EXPECT_EQ(SoundCacheSize(), 128u);
    EXPECT_EQ(LoadSoundBuffer(orvik::sound::kind_sound_effect, u"se001", 0), lower) << "used lately: kept";
    // se1003 has to be asked for before se1002. It is now the oldest entry, and loading se1002
    // again into a full cache would evict it.
    EXPECT_EQ(LoadSoundBuffer(orvik::sound::kind_sound_effect, u"se1003", 0), held[2]);
    EXPECT_NE(LoadSoundBuffer(orvik::sound::kind_sound_effect, u"se1002", 0), held[1]) << "evicted: loaded anew";

    // A missing sound leaves an empty entry and no log line; the next request tries again.
    ClearSoundCache();
    EXPECT_FALSE(LoadSoundBuffer(orvik::sound::kind_sound_effect, u"missing", 0));
    EXPECT_EQ(SoundCacheSize(), 1u);
    EXPECT_EQ(log_utf8().find("missing"), std::string::npos);
    sound_file("missing");
    EXPECT_TRUE(LoadSoundBuffer(orvik::sound::kind_sound_effect, u"missing", 0));
    // SoundTest::SetUp set the switch to 1, so a quiet lookup that did not restore it would show
    // here.
    EXPECT_EQ(orvik::LOG::thread_log_switch(), 1) << "the switch is back";
}

TEST_F(SoundFrontTest, VoicesAreBoostedWhileVoicePowerIsOn) {
    // One sample with its low byte first: 0x2710 is 10000. Its double, 20000, still fits in 16
    // bits.
    write("voice/v1.wav", audio_fixtures::make_wav(1, 8000, 16, {0x10, 0x27}));  // 10000
    ProcessSettings().VoicePower = 1;
    const auto boosted = LoadSoundBuffer(orvik::sound::kind_voice, u"v1", 0);
    ASSERT_TRUE(boosted);
    EXPECT_EQ(static_cast<std::int16_t>(boosted->data[0] | boosted->data[1] << 8), 20000);
    // The boost is in the buffer's stored samples, so a cached copy would still read 20000 after
    // the setting is switched off.
    ClearSoundCache();
    ProcessSettings().VoicePower = 0;
    const auto plain = LoadSoundBuffer(orvik::sound::kind_voice, u"v1", 0);
    EXPECT_EQ(static_cast<std::int16_t>(plain->data[0] | plain->data[1] << 8), 10000);
}

TEST_F(SoundFrontTest, EffectVolumesGainAndPan) {
    open_sound();
    sound_file("se001");
    voice_file("tv01");
    SetMasterSoundVolume(-600);

    struct case_t {
        std::int32_t channel;
        float factor;
        std::vector<std::int32_t> volumes;
    };
    // A level of 5000 is 5000 below full, hence -5000. A buffer cannot play louder than 0, so a
    // factor of 1.5 is split into two sounds of 0.75, each at -414.
    const case_t cases[] = {
        {10000, 1.0f, {0}},
        {5000, 1.0f, {-5000}},
        {10000, 1.5f, {-414, -414}},  // two sounds at gain 0.75
        {10000, 0.5f, {-999}},
    };
    for (const case_t& c : cases) {
        ProcessSettings().sound_level = c.channel;
        const std::size_t mark = sound_count();
        EXPECT_TRUE(orvik::sound::play_se(u"se001", c.factor, 0.0f)) << c.channel << " " << c.factor;
        EXPECT_EQ(volumes_from(mark), c.volumes) << c.channel << " " << c.factor;
    }
    DSSound* last = GetDirectSound()->sounds.back();
    EXPECT_EQ(last->buffer->volume(), -999);
    EXPECT_FALSE(last->buffer->flags() & audio::caps_ctrl_pan);
    ProcessSettings().sound_level = 10000;
    // The sound itself keeps its volume of 0 while its buffer plays at the lower master volume.
    // The sound at -999 above is already below -600 and is not changed.
    EXPECT_EQ(GetDirectSound()->sounds.front()->buffer->volume(), -600) << "capped by the master volume";

    ASSERT_TRUE(orvik::sound::play_se(u"se001", 1.0f, -0.5f));
    last = GetDirectSound()->sounds.back();
    EXPECT_EQ(last->buffer->pan(), -999);
    EXPECT_TRUE(last->buffer->flags() & audio::caps_ctrl_pan);
    EXPECT_EQ(last->reference_count, 1);
    EXPECT_TRUE(GetDirectSound()->timers.active(last->timer_id())) << "released once it has played";

    const auto voice = orvik::sound::play_se(u"*tv01", 1.0f, 0.0f);
    ASSERT_TRUE(voice) << "a starred name is a voice file";
    EXPECT_EQ(voice->kind, orvik::sound::kind_voice);

    const std::size_t mark = sound_count();
    EXPECT_FALSE(orvik::sound::play_se(u"se001", 0.0f, 0.0f));
    EXPECT_FALSE(orvik::sound::play_se(u"", 1.0f, 0.0f));
    EXPECT_FALSE(orvik::sound::play_se(u"absent", 1.0f, 0.0f));
    // The level goes to 0 only for the last request. Set earlier, it would silence the ones above
    // as well and hide whether they fail for their own reasons.
    ProcessSettings().sound_level = 0;
    EXPECT_FALSE(orvik::sound::play_se(u"se001", 1.0f, 0.0f));
    EXPECT_EQ(sound_count(), mark);
}

TEST_F(SoundFrontTest, VoiceGeneratorAndTheChoiceAmongNames) {
    orvik::sound::voice_random_t engine(1);
    // The seeds in the table below pick their names only with this very sequence, so the
    // generator's output is pinned first.
    EXPECT_EQ(engine(), 135184u);
    EXPECT_EQ(engine(), 33817344u);
    EXPECT_EQ(engine(), 1323717730u);

    open_sound();
    for (const char* n : {"v1", "v2", "v3", "w1", "w2", "x1", "x3", "y1"}) voice_file(n);
    voice_table({record(1, 1, 1, {u"v1", u"v2", u"v3"}), record(2, 1, 1, {u"w1", u"w2"}),
                 record(3, 1, 1, {u"x1", u"", u"x3"}), record(4, 1, 1, {u"y1"})});

    struct case_t {
        std::uint32_t key0, seed;
        const char16_t* played;
    };
    // For three names the chances come to 2/3 for the third, 1/3 * 2/3 = 2/9 for the second and
    // 1/9 for the first.
    const case_t cases[] = {
        {1, 1, u"V3"}, {1, 2, u"V1"}, {1, 6, u"V2"},  // the third wins 2 in 3, then the second 2 in 3
        {2, 1, u"W1"}, {2, 2, u"W2"},                 // the second alone: 1 in 2
        {3, 1, u"X3"}, {3, 2, u"X1"},                 // the slots count from the last name there is
        {4, 1, u"Y1"}, {4, 2, u"Y1"}, {4, 6, u"Y1"},  // only a first name: always it
    };
    for (const case_t& c : cases) {
        // Seeded anew for each case, so the result does not depend on how many numbers earlier
        // cases drew.
        orvik::sound::voice_random().seed(c.seed);
        const orvik::sound::voice_t v = orvik::sound::play_voice_file(c.key0, 1, 1, 1.0f, 0.0f);
        ASSERT_TRUE(v.buffer) << c.key0 << " seed " << c.seed;
        EXPECT_EQ(v.buffer->name.view(), std::u16string_view(c.played)) << c.key0 << " seed " << c.seed;
        EXPECT_EQ(v.key0, static_cast<std::int32_t>(c.key0));
        EXPECT_EQ(v.key1, 1);
        EXPECT_EQ(v.group, 1);
    }

    // A name that cannot play gives way to the first.
    std::filesystem::remove(program_ / "voice" / "v3.wav");
    // The buffer of v3 is still cached and could play without its file. Seed 1 picks the third
    // name, as the table above shows, and the fallback is V1, not V2.
    ClearSoundCache();
    orvik::sound::voice_random().seed(1);
    EXPECT_EQ(orvik::sound::play_voice_file(1, 1, 1, 1.0f, 0.0f).buffer->name.view(), u"V1");
}

TEST_F(SoundFrontTest, VoiceRecordsAudibilityLevelsAndGroupPriority) {
    open_sound();
    for (const char* n : {"a1", "b1", "c1"}) voice_file(n);
    sound_file("se001");
    std::vector<voiceinf_t> records = {record(0, 0, 1, {}), record(0, 0, 2, {}),  // the groups
                                       record(10, 1, 1, {u"a1"}, 50), record(11, 1, 2, {u"b1"}),
                                       record(12, 1, 2, {u"*se001"}), record(13, 1, 1, {u"c1"})};
    // Records whose keys are both 0 describe a group and carry its priority, where the lower
    // number goes first.
    records[0].group_priority = 5;
    records[1].group_priority = 1;  // group 2 goes first
    voice_table(records);

    const std::size_t mark = sound_count();
    const orvik::sound::voice_t a = orvik::sound::play_voice_file(10, 1, 1, 1.0f, 0.0f);
    ASSERT_TRUE(a.buffer);
    // 50 percent is a factor of 0.5, and 3320 * log10(0.5) cut toward zero is -999.
    EXPECT_EQ(volumes_from(mark), std::vector<std::int32_t>({-999})) << "the record's 50 percent";

    const orvik::sound::voice_t se = orvik::sound::play_voice_file(12, 1, 2, 1.0f, 0.0f);
    ASSERT_TRUE(se.buffer) << "a starred name in a record is a sound effect";
    EXPECT_EQ(se.buffer->kind, orvik::sound::kind_sound_effect);

    // Several seeds show that chance has no part in this: group 2 holds a single candidate, and
    // key 99, which is not in the table, drops out.
    for (std::uint32_t seed : {1u, 2u, 3u, 4u, 5u}) {
        orvik::sound::voice_random().seed(seed);
        const orvik::sound::voice_t v = orvik::sound::play_voice({{10, 1, 1}, {13, 1, 1}, {11, 1, 2}, {99, 1, 1}}, 1.0f, 0.0f);
        ASSERT_TRUE(v.buffer);
        EXPECT_EQ(v.key0, 11) << "the only record of the group that sorts first; seed " << seed;
        EXPECT_EQ(v.group, 2);
    }
    const orvik::sound::voice_t one = orvik::sound::play_voice({{99, 1, 1}, {13, 1, 1}}, 1.0f, 0.0f);
    EXPECT_EQ(one.key0, 13) << "one record found: it plays";

    // Nothing plays and nothing is reported.
    const std::size_t before = sound_count();
    EXPECT_FALSE(orvik::sound::play_voice({}, 1.0f, 0.0f).buffer);
    EXPECT_FALSE(orvik::sound::play_voice({{99, 1, 1}, {98, 1, 1}}, 1.0f, 0.0f).buffer);
    // Key 0 meets a group's own record, which is not a voice. The next request names a group that
    // has no such record, and the third has a factor of 0.
    EXPECT_FALSE(orvik::sound::play_voice_file(0, 1, 1, 1.0f, 0.0f).buffer);
    EXPECT_FALSE(orvik::sound::play_voice_file(10, 1, 0, 1.0f, 0.0f).buffer);
    EXPECT_FALSE(orvik::sound::play_voice_file(10, 1, 1, 0.0f, 0.0f).buffer);
    test_services::scenario().voice_volume = [](std::u16string_view, std::uint8_t) { return 0; };
    EXPECT_FALSE(orvik::sound::play_voice_file(13, 1, 1, 1.0f, 0.0f).buffer) << "a silent character";
    test_services::scenario().voice_volume = {};
    // The character's volume hook was emptied first, so the voice level alone is what silences
    // these two.
    ProcessSettings().current_voice_level = 0;
    EXPECT_FALSE(orvik::sound::play_voice_file(13, 1, 1, 1.0f, 0.0f).buffer);
    EXPECT_FALSE(orvik::sound::play_voice({{10, 1, 1}, {13, 1, 1}}, 1.0f, 0.0f).buffer);
    EXPECT_EQ(sound_count(), before);
}

}  // namespace
