/*
 * Checks sprite files from script text to a playing sprite: scripts compile to 16-bit command
 * words, descriptions are written to bytes and read back, damaged bytes are refused, and a read
 * file is built into the data that sprites share. The format tests work in memory, while the
 * loading tests write real files and go through CreateSprite, which brings in textures, sound
 * cues, the caches and the log. The last test, built only when a macro names the builder tool,
 * runs that tool and loads its output. Sound and mip settings are process-wide, so tests that
 * change them put them back.
 */
#include "graphics/sprite_file.h"

#include <cstring>

#include "app/ds_sound.h"
#include "app/settings.h"
#include "common/audio_fixtures.h"
#include "graphics/d3d_texture.h"
#include "sprite_fixture.h"

using namespace graphics;
using sprite_fixture::file;

namespace {

// A script with everything expected of its compiled form. The words are compared exactly; duration
// is in milliseconds, and steps counts the patterns shown.
struct compile_case_t {
    const char* script;
    bool spx;
    std::vector<std::uint16_t> words;
    std::uint32_t duration, steps;
};

// Cues named "boom" load as sound 3; every other name fails to load.
class boom_cues_t final : public sprite_cue_loader_t {
public:
    // The 3 turns up in the compiled words as the operand of the cue command, while the -1 for a
    // failed load makes the compiler leave that cue out.
    int load_cue(std::string_view name) override { return name == "boom" ? 3 : -1; }
};

// A failed write is reported by the EXPECT and yields an empty vector, so the caller goes on with
// bytes that cannot be read instead of touching an empty optional.
std::vector<std::uint8_t> bytes_of(const sprite_file_t& f) {
    std::string error;
    auto bytes = WriteSpriteFile(f, error);
    EXPECT_TRUE(bytes) << error;
    return bytes.value_or(std::vector<std::uint8_t>{});
}

}  // namespace

// A step lasts 20 ms unless an s item changes it: "p1-4" gives 4 × 20 = 80 and "s50p3,5" gives 2 ×
// 50 = 100. Letters and cues take words but no time, and a letter is stored as its place in the
// alphabet whatever its case, so a is 0, B is 1 and x is 23.
TEST(SpriteScript, CompilesEachItemToItsCommands) {
    // Operands can look like command words. In "p1m10,-4" the last 0xFFFC is -4 in 16 bits, not a
    // second move, and in "M-3.75,2" the value is cut to -3, which is 0xFFFD. The pattern 65281 is
    // 0xFF01, the word that ends a list, which is why that script is emptied. An emptied stream
    // can keep its counts, as "p1n" does with 20 ms and one step.
    const compile_case_t cases[] = {
        {"p1-4", false, {0xFFFD, 1, 2, 3, 4, 0xFF01}, 80, 4},
        {"s50p3,5", false, {0xFFFE, 50, 0xFFFD, 3, 5, 0xFF01}, 100, 2},
        {"p1aB2", false, {0xFFFD, 1, 0xFF03, 0, 0xFF03, 1, 2, 0xFF01}, 40, 2},
        // The list ends at the m, which is read again as a move.
        {"p1m10,-4", false, {0xFFFD, 1, 0xFF01, 0xFFFC, 10, 0xFFFC}, 20, 1},
        // The space right after m reads as 0; the leftover 4 starts no item.
        {"m 10,4", false, {}, 0, 0},
        {"p1n", false, {}, 20, 1},
        {"x", false, {}, 0, 0},
        {"p1x2", false, {0xFFFD, 1, 0xFF03, 23, 2, 0xFF01}, 40, 2},
        {"p1(boom)2(quiet)", false, {0xFFFD, 1, 0xFF04, 3, 2, 0xFF01}, 40, 2},
        {"S10 P7 -9 M-3.75,2", false, {0xFFFE, 10, 0xFFFD, 7, 8, 9, 0xFF01, 0xFFFC, 0xFFFD, 2}, 30, 3},
        // A second minus makes the range empty.
        {"p5--3", false, {0xFFFD, 5, 0xFF01}, 20, 1},
        // A pattern the stream cannot tell from a control word empties it.
        {"p65281", false, {}, 0, 0},
    };
    for (const auto& c : cases) {
        boom_cues_t cues;
        const sprite_script_t got = CompileSpriteScript(c.script, c.spx, &cues);
        EXPECT_EQ(got.words, c.words) << c.script;
        EXPECT_EQ(got.duration_ms, c.duration) << c.script;
        EXPECT_EQ(got.steps, c.steps) << c.script;
        EXPECT_FALSE(got.overflow) << c.script;
    }
}

TEST(SpriteScript, SpxMovesAreThreeFloatsAndLongRangesStopAtTheBudget) {
    const sprite_script_t moved = CompileSpriteScript("p1m1.5,-2,,0.25", true, nullptr);
    // The pattern list takes three words: its command, the 1 and its end. The move takes one
    // command word and three floats of two words each, hence 7.
    ASSERT_EQ(moved.words.size(), 3u + 7u);
    float xyz[3];
    // Skips the list's three words and the move command. The floats lie across pairs of 16-bit
    // words, so they are copied out and not read through a cast pointer. The doubled comma in the
    // script does not count as an empty value: 0.25 is still the third.
    std::memcpy(xyz, moved.words.data() + 4, sizeof xyz);
    EXPECT_EQ(xyz[0], 1.5f);
    EXPECT_EQ(xyz[1], -2.0f);
    EXPECT_EQ(xyz[2], 0.25f);

    // About 60,000 patterns at two bytes each do not fit the block, so compiling must stop early
    // and say so. The size is counted in words, hence the doubling.
    const sprite_script_t huge = CompileSpriteScript("p-60000", false, nullptr);
    EXPECT_TRUE(huge.overflow);
    EXPECT_LE(huge.words.size() * 2, sprite_command_block_bytes);
}

// A round trip through the writer and the reader for both families. Data is added only from the
// version that can carry it: point lists from 3, cell extensions in 5.
TEST(SpriteFileFormat, EveryVersionReadsBackWhatWasWritten) {
    for (const auto& [spx, version] : std::vector<std::pair<bool, int>>{
             {false, 2}, {false, 3}, {false, 4}, {false, 5}, {true, 0}, {true, 3}, {true, 4}, {true, 5}}) {
        sprite_file_t f = file({{"walk", "p1-2"}, {"Idle", "s40p3"}}, spx, version);
        f.textures.push_back({"glow.png", 2});
        f.cells = {{0, 1, 2, 3, 16, 8, -8, -8}, {1, 2, 0, 0, 4, 4, 0, 0}};
        if (version >= 3) f.point_lists = {{5, 6}, {7}, {}};
        if (version >= 4) f.point_lists.push_back({1, 2, 3});
        if (version == 5) f.cell_extensions = {{2, 0, {0, 0, 1}, {2, 2, 1}}};
        const auto bytes = bytes_of(f);
        ASSERT_EQ(std::string(bytes.begin(), bytes.begin() + 4),
                  std::string(spx ? "SPX" : "SPA") + char('0' + version));
        std::string error;
        const auto read = ReadSpriteFile(bytes, error);
        ASSERT_TRUE(read) << version << ": " << error;
        EXPECT_EQ(read->spx, spx);
        // Whole lists are compared, so an empty one must come back in its place and not be
        // dropped. For versions below 3 both sides are empty.
        EXPECT_EQ(read->point_lists, f.point_lists);
        ASSERT_EQ(read->cells.size(), 2u);
        EXPECT_EQ(read->cells[0].offset_y, -8);
        EXPECT_EQ(read->textures[1].name, "glow.png");
        EXPECT_EQ(read->textures[1].blend, 2);
        EXPECT_EQ(read->cell_extensions.size(), f.cell_extensions.size());
        ASSERT_EQ(read->animations.size(), 2u);
        EXPECT_EQ(read->animations[1].script, "s40p3");
    }
}

// Starts from one good file and damages a single field at a time, so that each refusal can be put
// down to that field.
TEST(SpriteFileFormat, EveryCountOffsetAndLengthIsChecked) {
    sprite_file_t f = file({{"walk", "p1-2"}}, false, 5);
    f.cells = {{0, 1, 0, 0, 16, 16, 0, 0}};
    f.point_lists = {{1, 2}};
    f.cell_extensions = {{1, 0, {0, 0, 0}, {1, 1, 1}}};
    const auto good = bytes_of(f);
    std::string error;
    ASSERT_TRUE(ReadSpriteFile(good, error)) << error;

    // Every shorter prefix is refused: the script lies at the very end.
    for (std::size_t n = 0; n < good.size(); ++n)
        EXPECT_FALSE(ReadSpriteFile(std::span(good.data(), n), error)) << n;

    // Works on a copy, which leaves the good bytes unchanged for the next case.
    auto patched = [&](std::size_t at, const void* value, std::size_t size) {
        auto b = good;
        std::memcpy(b.data() + at, value, size);
        return b;
    };
    const std::int16_t many = 257, negative = -1;
    // The first lies far past the end of the file. The second, multiplied by a size of four bytes,
    // is exactly 2 to the 32nd and would wrap to 0 in 32-bit arithmetic, slipping past a careless
    // bounds check.
    const std::uint32_t far = 0x7FFFFFF0, huge_count = 0x40000000;
    // The file has a single texture, so 1 is the first index out of range.
    const std::uint16_t bad_texture = 1;
    std::uint32_t table[6];
    // Six 32-bit values start at byte 12: the table's size, then the positions of textures, point
    // lists, cells, extensions and animations, counted from the start of the file. Taking them
    // from the good bytes keeps the patches on target if a section's size changes.
    std::memcpy(table, good.data() + 12, sizeof table);
    const std::size_t cell_at = table[3], extension_at = table[4], points_at = table[2], animation_at = table[5];
    const std::uint16_t script_length = 0xFFFF;
    const struct {
        const char* what;
        std::vector<std::uint8_t> bytes;
    } bad[] = {
        {"magic", patched(0, "SPA1", 4)},
        {"family", patched(0, "SPZ5", 4)},
        {"257 textures", patched(4, &many, 2)},
        {"negative cells", patched(6, &negative, 2)},
        {"table size", patched(12, &far, 4)},
        {"texture offset", patched(16, &far, 4)},
        {"cell texture index", patched(cell_at, &bad_texture, 2)},
        {"point list count", patched(points_at, &huge_count, 4)},
        {"extension count", patched(extension_at, &huge_count, 4)},
        {"script length", patched(animation_at + 34, &script_length, 2)},
    };
    for (const auto& b : bad) {
        EXPECT_FALSE(ReadSpriteFile(b.bytes, error)) << b.what;
    }
    auto unterminated = good;
    // Fills the texture's name with letters and leaves no zero byte to end it; the reader must
    // refuse it and not run on into the bytes that follow.
    std::memset(unterminated.data() + table[1], 'a', 252);
    EXPECT_FALSE(ReadSpriteFile(unterminated, error));
}

TEST(SpriteFileFormat, ExtensionsNamesAndTheCommandBlock) {
    sprite_file_t f = file({{"walk", "p1"}, {"WALK", "p2"}, {"bad", "p1q n"}}, true, 5);
    // One cell of pattern 3 and three of pattern 7. An extension's index counts within its
    // pattern, so (7, 1) means cells[2], and (7, 5) names no cell.
    f.cells = {{0, 3, 0, 0, 1, 1, 0, 0}, {0, 7, 0, 0, 1, 1, 0, 0}, {0, 7, 0, 0, 1, 1, 0, 0}, {0, 7, 0, 0, 1, 1, 0, 0}};
    f.cell_extensions = {{7, 1, {0.5f, 0, 0}, {2, 3, 1}}, {7, 5, {1, 1, 1}, {4, 4, 4}}};
    // The data is reference counted, so it is given up with Release and not deleted.
    auto* data = new SpriteData();
    ASSERT_TRUE(BuildSpriteData(f, *data, nullptr));
    EXPECT_EQ(data->is_3d, 1);
    // The second cell of pattern 7 changes; an index past the cells changes nothing.
    EXPECT_EQ(data->cells[1].scale[0], 1.0f);
    EXPECT_EQ(data->cells[2].rotation[0], 0.5f);
    EXPECT_EQ(data->cells[2].scale[1], 3.0f);
    EXPECT_EQ(data->cells[3].scale[0], 1.0f);
    // Both compile; the name map finds the first.
    EXPECT_EQ(data->name_map.at("WALK"), 0);
    // The n in "p1q n" empties the commands but leaves the one step already counted. The checks
    // below rely on this: the part holds nothing but its header and the end word.
    EXPECT_EQ(data->animations[2].steps, 1u);
    // Each part: its length, the padded name, the commands, the end.
    const SpriteAnimation& bad = data->animations[2];
    // Lengths are in bytes: 2 for the length itself, 4 for "bad" padded, and 2 for the end word.
    // The block is indexed in words, so the sum of the three parts is halved for the size check.
    EXPECT_EQ(data->commands[bad.part], 2 + 4 + 2);
    EXPECT_EQ(data->commands[bad.first_command], sprite_command::end);
    EXPECT_EQ(data->commands.size(), std::size_t(data->commands[0] + data->commands[data->animations[1].part] + 8) / 2);
    data->Release();

    // Together past 65,536 bytes: refused.
    std::vector<sprite_file_t::animation_t> many;
    // Each script fits alone at a little over 1,800 bytes, but forty of them need more than
    // 72,000.
    for (int i = 0; i < 40; ++i) many.push_back({"a" + std::to_string(i), "p-900"});
    auto* full = new SpriteData();
    EXPECT_FALSE(BuildSpriteData(file(many), *full, nullptr));
    full->Release();
}

// Point list i holds animation i's locator points, x in the low half of each
// value and y in the high half, both signed.
TEST(SpriteFileFormat, LocatorPointsTravelWithTheirAnimations) {
    // The second point uses both ends of the signed 16-bit range, to show that neither half
    // disturbs the other when packed. It becomes 0x7FFF8000, which differs from the end mark of a
    // version 3 list, 0x7FFF7FFF.
    const std::vector<sprite_point_t> frame = {{1045, -17}, {-32768, 32767}}, name = {{262, -149}};
    for (const auto& [spx, version] : std::vector<std::pair<bool, int>>{{false, 3}, {false, 5}, {true, 4}}) {
        sprite_file_t f = file({{"FRAME", "s1000p1"}, {"NAME", "p2"}, {"BARE", "p3"}}, spx, version);
        // Two lists for three animations: BARE has none and must play with no points.
        for (const auto* points : {&frame, &name}) {
            f.point_lists.emplace_back();
            for (sprite_point_t p : *points) f.point_lists.back().push_back(PackSpritePoint(p));
        }
        std::string error;
        const auto read = ReadSpriteFile(bytes_of(f), error);
        ASSERT_TRUE(read) << version << ": " << error;
        auto sprite = sprite_fixture::sprite_of(*read);
        EXPECT_TRUE(sprite->LocatorPoints().empty()) << "before the first start";
        // Playing FRAME again after BARE shows that the points follow the current animation. The
        // lower-case "name" must find NAME.
        const struct {
            const char* animation;
            std::vector<sprite_point_t> points;
        } plays[] = {{"FRAME", frame}, {"name", name}, {"BARE", {}}, {"FRAME", frame}};
        for (const auto& play : plays) {
            ASSERT_TRUE(sprite->Play(play.animation, sprite_flag::playing, 0.0));
            const auto got = sprite->LocatorPoints();
            EXPECT_EQ(std::vector<sprite_point_t>(got.begin(), got.end()), play.points) << version << play.animation;
        }
        sprite->command_start = ISprite::no_command;  // the empty animation
        EXPECT_TRUE(sprite->LocatorPoints().empty());
    }

    // A file older than point lists gives every animation none.
    auto old = sprite_fixture::sprite_of(file({{"FRAME", "p1"}}, false, 2));
    ASSERT_TRUE(old->Play("FRAME", sprite_flag::playing, 0.0));
    EXPECT_TRUE(old->LocatorPoints().empty());

    // Version 3 would read (32767, 32767) as the end of its list.
    sprite_file_t v3 = file({{"FRAME", "p1"}}, false, 3);
    v3.point_lists = {{PackSpritePoint({32767, 32767})}};
    std::string error;
    EXPECT_FALSE(WriteSpriteFile(v3, error));
    v3.version = 4;
    EXPECT_TRUE(WriteSpriteFile(v3, error)) << error;
}

class SpriteLoadTest : public SpriteDeviceTest {};

// Two sprites opened under names that differ only in case must share one data object, and the
// caches must be empty once both are gone.
TEST_F(SpriteLoadTest, OpenLoadsTexturesAndCuesAndSharesTheData) {
    // Sound has to be up before the sprite is created, because the cues are loaded along with it.
    ASSERT_FALSE(platform::hr::failed(shell::DirectSound::Initialize()));
    // 4410 bytes of 16-bit mono at 22050 Hz last 0.1 s, long enough to be still playing when the
    // status is read.
    write_program_file("sound/boom.wav", audio_fixtures::make_wav(1, 22050, 16, std::vector<std::uint8_t>(4410, 0)));
    // The second cue names a file that was never written. The sprite must load all the same, with
    // a sound count of 1.
    sprite_file_t f = file({{"hit", "p1(boom)(missing)2"}});
    f.cells = {{0, 1, 0, 0, 8, 8, 0, 0}};
    write_texture("cells.png", 8, 8, 0xFFFF0000u);
    write_sprite("Hero", f);

    auto a = CreateSprite(u"hero", 1);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->data->sound_count, 1);
    EXPECT_EQ(a->sound_count, 1);
    ASSERT_TRUE(a->data->textures[0]);
    EXPECT_EQ(a->data->textures[0]->level_width, 8u);
    auto b = CreateSprite(u"HERO", 1);
    ASSERT_TRUE(b);
    EXPECT_EQ(a->data, b->data);
    EXPECT_EQ(a->data->reference_count, 2);

    // The cue plays when its step is shown.
    ASSERT_TRUE(a->Play("HIT", sprite_flag::playing, 0));
    EXPECT_EQ(a->current_pattern, 1);
    EXPECT_FALSE(a->data->sounds[0]->GetStatus() & 1);
    // 30 ms goes past the first 20 ms step, so the cue between the two patterns is reached and
    // pattern 2 is shown.
    a->Advance(0.03);
    EXPECT_EQ(a->current_pattern, 2);
    EXPECT_TRUE(a->data->sounds[0]->GetStatus() & 1);

    // Both sprites go before the sound system is released, since their shared data holds the
    // sound. The first reset drops one reference and the second frees the data and its texture.
    a.reset();
    b.reset();
    EXPECT_EQ(CachedSpriteDataCount(), 0u);
    EXPECT_EQ(CachedTextureCount(), 0u);
    shell::DirectSound::Release();
}

// An 8 by 8 texture has four levels at most: 8, 4, 2 and 1. Asking for 0 gives the full chain, and
// with the switch off there is one level whatever was asked.
TEST_F(SpriteLoadTest, TexturesTakeTheCallersMipLevelsWhileMipMappingIsOn) {
    const struct {
        std::uint32_t mip_map, asked, levels;
    } cases[] = {{1, 0, 4}, {1, 2, 2}, {0, 0, 1}, {0, 3, 1}};
    const std::uint32_t saved_switch = ProcessSettings().MipMap;
    int n = 0;
    for (const auto& c : cases) {
        // A fresh name for each case makes it load a texture of its own, so the level count is
        // that of the settings just made.
        const std::string name = "levels" + std::to_string(n++);
        sprite_file_t f = file({{"still", "p1"}});
        f.textures[0].name = name + ".png";
        write_texture(name + ".png", 8, 8, 0xFF00FF00u);
        write_sprite(name, f);
        ProcessSettings().MipMap = c.mip_map;
        // A value that none of the cases asks for, so a load that failed to restore it would show.
        TextureMipLevels() = 7;
        auto sprite = CreateSprite(platform::text::utf8_to_utf16(name).c_str(), c.asked);
        ASSERT_TRUE(sprite) << name;
        ASSERT_TRUE(sprite->data->textures[0] && sprite->data->textures[0]->texture);
        EXPECT_EQ(sprite->data->textures[0]->texture->level_count(), c.levels) << c.mip_map << " " << c.asked;
        EXPECT_EQ(TextureMipLevels(), 7u) << "the load puts the count back";
    }
    ProcessSettings().MipMap = saved_switch;
    TextureMipLevels() = 1;
}

// Three ways to fail: a texture that does not exist, a file cut off after six bytes, and no file
// at all. None may leave an entry in the data cache.
TEST_F(SpriteLoadTest, ABadFileIsRefusedWithALogLine) {
    sprite_file_t f = file({{"hit", "p1"}});
    f.textures[0].name = "absent.png";
    write_sprite("NoTexture", f);
    write_program_file("sprite/Cut.spr", {'S', 'P', 'A', '4', 1, 0});
    for (const char16_t* name : {u"NoTexture", u"Cut", u"Nowhere"}) {
        EXPECT_FALSE(CreateSprite(name, 1)) << platform::text::utf16_to_utf8(name);
        EXPECT_EQ(CachedSpriteDataCount(), 0u);
    }
    const std::string log = log_utf8();
    EXPECT_NE(log.find("error: sprite \""), std::string::npos) << log;
    EXPECT_NE(log.find("shorter than its header"), std::string::npos) << log;
    EXPECT_NE(log.find("did not load"), std::string::npos) << log;
}

#ifdef HALVORINE_SPR_BUILD
TEST_F(SpriteLoadTest, TheBuilderToolWritesWhatTheGameReads) {
    const auto source = home_ / "hero.json";
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before the tool reads it. The first animation has no points and the second has two, so the
    // tool must keep the lists in step with the animations.
    std::ofstream(source) << R"({"magic": "SPX5", "textures": [{"name": "cells.png", "blend": 2}],
        "cells": [{"pattern": 7, "width": 8, "height": 8}, {"pattern": 7, "width": 4, "height": 4}],
        "cell_extension": [{"pattern": 7, "index": 1, "rotation": [0, 0, 1.5], "scale": [2, 2, 1]}],
        "animations": [{"name": "still", "script": "p7"},
                       {"name": "spin", "script": "p7m1,2,3", "points": [[-3, 4], [32767, -32768]]}]})";
    const auto out = program_ / "sprite" / "Tool.spr";
    const std::string command = std::string(HALVORINE_SPR_BUILD) + " " + source.string() + " " + out.string();
    ASSERT_EQ(std::system(command.c_str()), 0);
    write_texture("cells.png", 8, 8, 0xFF00FF00u);
    auto s = CreateSprite(u"Tool", 1);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->data->is_3d, 1);
    EXPECT_EQ(s->data->blend_kinds[0], 2);
    EXPECT_EQ(s->data->cells[1].rotation[2], 1.5f);
    EXPECT_EQ(s->FindAnimation("Spin"), 1);
    ASSERT_TRUE(s->Play("spin", sprite_flag::playing, 0.0));
    const auto points = s->LocatorPoints();
    EXPECT_EQ(std::vector<sprite_point_t>(points.begin(), points.end()),
              (std::vector<sprite_point_t>{{-3, 4}, {32767, -32768}}));
    ASSERT_TRUE(s->Play("still", sprite_flag::playing, 0.0));
    EXPECT_TRUE(s->LocatorPoints().empty());

    // In turn: an unknown version, a coordinate one past the signed 16-bit range, a point with
    // three values, points in a version without point lists, and points given along with explicit
    // point lists.
    for (const char* bad : {R"({"magic": "SPA9"})",
                            R"({"magic": "SPA5", "animations": [{"name": "a", "script": "", "points": [[0, 32768]]}]})",
                            R"({"magic": "SPA5", "animations": [{"name": "a", "script": "", "points": [[1, 2, 3]]}]})",
                            R"({"magic": "SPA2", "animations": [{"name": "a", "script": "", "points": [[1, 2]]}]})",
                            R"({"magic": "SPA5", "point_lists": [[1]],
                                "animations": [{"name": "a", "script": "", "points": [[1, 2]]}]})"}) {
        std::ofstream(source) << bad;
        // The tool must report failure through its exit status. Its error text is expected here
        // and is kept out of the test output.
        EXPECT_NE(std::system((command + " 2>/dev/null").c_str()), 0) << bad;
    }
}
#endif
