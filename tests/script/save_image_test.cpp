/*
 * Builds save images in memory, turns them into bytes and back, then damages chosen bytes to see
 * what the readers refuse. The layout under test is a 272-byte header, a body length and the body,
 * then a replay length and the replay block; the header's first word is the total size and its
 * second the version. The body starts with the variable block, and what follows belongs to the
 * unit model. DeserializeSaveImage keeps the parts it can still read, while SaveImageFault and
 * ReadWholeSaveFile demand that all sizes agree, so the two get separate damage tests.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "files/data_fixture.h"
#include "files/zip_block.h"
#include "script/save_image.h"

namespace {

// Stores the low byte first. The four bytes must already exist: this overwrites and does not grow
// the vector.
void put_u32(std::vector<std::uint8_t>& v, std::size_t at, std::uint32_t x) {
    for (int i = 0; i < 4; ++i) v[at + i] = static_cast<std::uint8_t>(x >> (8 * i));
}
// The top byte is widened to unsigned before its shift, because a byte promotes to int and 0x80 <<
// 24 does not fit there.
std::uint32_t get_u32(const std::vector<std::uint8_t>& v, std::size_t at) {
    return v[at] | v[at + 1] << 8 | v[at + 2] << 16 | static_cast<std::uint32_t>(v[at + 3]) << 24;
}

// Returns equal content on every call, which lets DamagedContent call it again for expected values
// and offsets. "b" goes in before "a", yet the map hands them over in key order. The three loose
// bytes after the variable block are no valid unit tree, so a test of whole content has to replace
// them.
SaveImage sample_image() {
    SaveImage image;
    image.header.set_marker(save_used_marker);
    image.header.set_product_code(save_product_code);
    image.header.set_title(u"Chapter \u4e00");
    image.header.set_script_name(u"opening");
    image.header.set_label("start");
    ScriptVarMap vars;
    vars["b"] = ScriptVarValue::pair(1, 2);
    vars["a"] = ScriptVarValue::integer(-5);
    AppendScrBlock(image.body, vars);
    image.body.insert(image.body.end(), {9, 8, 7});  // the unit block rides along
    image.replay = BuildReplayBlock({3, {{1, 10}, {-2, 20}}});
    return image;
}

TEST(SaveImage, WritesIdenticalBytesAndReadsThemBack) {
    const SaveImage image = sample_image();
    const std::vector<std::uint8_t> first = SerializeSaveImage(image);
    EXPECT_EQ(first, SerializeSaveImage(image));
    // The size word counts everything: the header, both length words, the body and the replay
    // block. In memory the header still says 272, so the full size is put in while serializing.
    EXPECT_EQ(get_u32(first, 0), 272u + 4 + image.body.size() + 4 + image.replay.size());
    EXPECT_EQ(first.size(), get_u32(first, 0));
    EXPECT_EQ(image.header.total_size(), 272u);  // writing leaves the in-memory header alone

    files_test::temp_folder_t folder;
    const std::u16string path = folder.game() + u"save001.dat";
    ASSERT_TRUE(WriteSaveFile(path, image));
    SaveImage read;
    ASSERT_TRUE(ReadSaveFile(path, 65001, read));
    EXPECT_EQ(read.header.total_size(), first.size());
    EXPECT_EQ(read.header.title(), u"Chapter \u4e00");
    EXPECT_EQ(read.header.label(), "start");
    EXPECT_EQ(read.header.script_name(), "opening");
    EXPECT_EQ(read.body, image.body);
    // The variable block states its own size, which is how a reader finds where the unit bytes
    // begin: here three bytes before the body's end.
    EXPECT_EQ(ScrBlockSize(read.body), image.body.size() - 3);
    ReplayRecord replay;
    ASSERT_TRUE(ParseReplayBlock(read.replay, replay));
    EXPECT_EQ(replay.page_count, 3u);
    EXPECT_EQ(replay.choices, (std::vector<std::pair<std::int32_t, std::int32_t>>{{1, 10}, {-2, 20}}));

    ScriptVarMap back;
    ASSERT_TRUE(ParseScrBlock(back, read.body));
    EXPECT_EQ(back.at("a"), ScriptVarValue::integer(-5));
    EXPECT_EQ(back.at("b"), ScriptVarValue::pair(1, 2));
}

// The block is a 12-byte head (tag, a word of 1, size of the whole block) followed by the records.
// An empty map still writes the head, with size 12. A record is the name, its zero terminator and
// two 4-byte values, so a name of n bytes takes n + 9: 12 + 14 + 11 = 37 here.
TEST(SaveImage, VariableBlockLayout) {
    std::vector<std::uint8_t> empty;
    AppendScrBlock(empty, {});
    EXPECT_EQ(empty, (std::vector<std::uint8_t>{'S', 'C', 'R', ' ', 1, 0, 0, 0, 12, 0, 0, 0}));

    std::vector<std::uint8_t> block;
    ScriptVarMap vars;
    vars["zz"] = ScriptVarValue::integer(1);
    vars["abcde"] = ScriptVarValue::integer(2);
    AppendScrBlock(block, vars);
    ASSERT_EQ(block.size(), 12u + (5 + 9) + (2 + 9));
    EXPECT_EQ(get_u32(block, 8), block.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&block[12])), "abcde");  // ascending key order
}

TEST(SaveImage, VariableNamedTwiceReadsItsFirstValue) {
    std::vector<std::uint8_t> block;
    ScriptVarMap one;
    one["x"] = ScriptVarValue::integer(1);
    AppendScrBlock(block, one);
    // A record built by hand, as a map cannot hold the same name twice: "x", its terminator, then
    // the values 2 and 0. The block's size word has to grow by these 10 bytes too, or the record
    // would lie outside the block.
    const std::uint8_t second[] = {'x', 0, 2, 0, 0, 0, 0, 0, 0, 0};
    block.insert(block.end(), std::begin(second), std::end(second));
    put_u32(block, 8, static_cast<std::uint32_t>(block.size()));
    ScriptVarMap read;
    ASSERT_TRUE(ParseScrBlock(read, block));
    EXPECT_EQ(read.at("x").first(), 1);
}

// The fields treat overlong text differently. A title is cut to 63 characters and a script name to
// the whole characters that fit 31 bytes, but a label of 32 bytes is dropped altogether, as a
// shortened label would name a different one.
TEST(SaveImage, HeaderTextLimits) {
    SaveHeader h;
    h.set_title(std::u16string(70, u'T'));
    EXPECT_EQ(h.title(), std::u16string(63, u'T'));
    h.set_label(std::string(31, 'L'));
    EXPECT_EQ(h.label(), std::string(31, 'L'));
    h.set_label(std::string(32, 'L'));
    EXPECT_EQ(h.label(), "");
    // 30 bytes and a two-byte character do not fit 31: the character goes whole.
    h.set_script_name(std::u16string(30, u's') + u"\u00e9");
    EXPECT_EQ(h.script_name(), std::string(30, 's'));
    EXPECT_EQ(SaveHeader().version(), 6u);
    EXPECT_EQ(SaveHeader().total_size(), 272u);
}

// A version-5 header: narrow title, 32-byte name fields.
std::vector<std::uint8_t> v5_header(const std::string& title, const std::string& script, const std::string& label) {
    // The zero fill ends each text shorter than its field. A script name or label of 32 bytes
    // fills its field and leaves no terminator, which the conversion test relies on. The title is
    // copied unclamped, so callers must keep it within the 64 bytes before offset 144.
    std::vector<std::uint8_t> h(208, 0);
    put_u32(h, 0, 208);
    put_u32(h, 4, 5);
    put_u32(h, 8, save_used_marker);
    put_u32(h, 12, 0x01020003);
    std::memcpy(&h[16], "halvorine_1", 11);
    std::memcpy(&h[80], title.data(), title.size());
    std::memcpy(&h[144], script.data(), std::min<std::size_t>(script.size(), 32));
    std::memcpy(&h[176], label.data(), std::min<std::size_t>(label.size(), 32));
    return h;
}

TEST(SaveImage, VersionFiveIsConvertedToSix) {
    // The title is two UTF-8 bytes for one character, so it comes out right only if the code page
    // passed in, 65001, is used to widen it. The size word stays at 208 although the data grows to
    // 228 bytes, and the image is still accepted.
    std::vector<std::uint8_t> data = v5_header("T\xc3\xbcr", std::string(32, 'n'), "here");
    const std::vector<std::uint8_t> body = {'S', 'C', 'R', ' ', 1, 0, 0, 0, 12, 0, 0, 0};
    data.insert(data.end(), {12, 0, 0, 0});
    data.insert(data.end(), body.begin(), body.end());
    data.insert(data.end(), {0, 0, 0, 0});

    SaveImage image;
    ASSERT_TRUE(DeserializeSaveImage(data, 65001, image));
    EXPECT_EQ(image.header.version(), 6u);
    EXPECT_EQ(image.header.title(), u"T\u00fcr");
    EXPECT_EQ(image.header.program_version(), 0x01020003u);
    EXPECT_EQ(image.header.product_code(), "halvorine_1");
    EXPECT_EQ(image.header.script_name(), std::string(31, 'n'));  // no terminator: cut at 31 bytes
    EXPECT_EQ(image.header.label(), "here");
    EXPECT_EQ(image.body, body);

    const std::vector<std::uint8_t> again = SerializeSaveImage(image);
    EXPECT_EQ(get_u32(again, 4), 6u);
    EXPECT_EQ(again.size(), 272u + 4 + 12 + 4);
    // With no header to fill, the call still reports where the header ends. That is 208 here, the
    // length of the stored version, not the 272 of the converted one.
    EXPECT_EQ(ParseSaveHeader(nullptr, data.data(), static_cast<std::uint32_t>(data.size()), 0), data.data() + 208);
}

TEST(SaveImage, DamagedContent) {
    std::vector<std::uint8_t> good = SerializeSaveImage(sample_image());
    SaveImage image;

    // A body length past the data: a valid image with nothing but its header.
    std::vector<std::uint8_t> long_body = good;
    // The length is close to the 32-bit limit on purpose: the body starts at 276, and 276 +
    // 0xFFFFFFF0 wraps to 260 in 32 bits, which would pass for an end inside the data.
    put_u32(long_body, 272, 0xFFFFFFF0u);
    ASSERT_TRUE(DeserializeSaveImage(long_body, 65001, image));
    EXPECT_TRUE(image.body.empty());
    EXPECT_TRUE(image.replay.empty());
    EXPECT_EQ(image.header.label(), "start");

    // A replay length past the data keeps the body.
    std::vector<std::uint8_t> long_replay = good;
    put_u32(long_replay, 272 + 4 + sample_image().body.size(), 0xFFFFFFFFu);
    ASSERT_TRUE(DeserializeSaveImage(long_replay, 65001, image));
    EXPECT_EQ(image.body, sample_image().body);
    EXPECT_TRUE(image.replay.empty());

    struct bad_t {
        const char* what;
        std::vector<std::uint8_t> data;
    } bad[] = {
        {"fewer than 8 bytes", std::vector<std::uint8_t>(good.begin(), good.begin() + 7)},
        {"shorter than its header", std::vector<std::uint8_t>(good.begin(), good.begin() + 271)},
        {"version 7", [&] { auto v = good; put_u32(v, 4, 7); return v; }()},
        {"version 5 shorter than 208", std::vector<std::uint8_t>(207, 0)},
    };
    // Without this the 207 zero bytes would carry version 0; with version 5 they are one byte
    // short of that version's header.
    put_u32(bad[3].data, 4, 5);
    for (const bad_t& b : bad) {
        // A label left from before shows whether a refused read resets the image or leaves old
        // content in it.
        image.header.set_label("dirty");
        EXPECT_FALSE(DeserializeSaveImage(b.data, 65001, image)) << b.what;
        EXPECT_EQ(image.header.label(), "") << b.what;  // left fresh
        EXPECT_EQ(ParseSaveHeader(nullptr, b.data.data(), static_cast<std::uint32_t>(b.data.size()), 0), nullptr)
            << b.what;
    }

    files_test::temp_folder_t folder;
    EXPECT_FALSE(ReadSaveFile(folder.game() + u"missing.dat", 65001, image));
}

// What a load takes: every part holds exactly what its sizes and counts
// state; each way of not holding it is named.
TEST(SaveImage, ALoadTakesOnlyContentWholeAsItsSizesState) {
    SaveImage whole = sample_image();
    // Takes off the three loose bytes, so that what remains is the variable block alone and scr is
    // its size. A well-formed tree then takes their place, since this check also looks into the
    // unit part.
    whole.body.resize(whole.body.size() - 3);
    const std::size_t scr = whole.body.size();
    whole.body.insert(whole.body.end(), {0x08, 0x14, 0x05, 0x80});  // a unit tree: [5]
    const std::vector<std::uint8_t> good = SerializeSaveImage(whole);
    EXPECT_EQ(SaveImageFault(good, 65001), "");
    const std::size_t body = 272 + 4, replay = body + whole.body.size();  // where each starts

    // Edits a copy and leaves the size word as it was, unless the edit itself writes it.
    const auto changed = [&](auto&& change) {
        std::vector<std::uint8_t> v = good;
        change(v);
        return v;
    };
    // Also makes the size word match the new length. Otherwise each change of length would stop at
    // the size word, and the later checks would not be reached: one byte cut gives "size word"
    // through changed, but "replay block does not end" here.
    const auto resized = [&](auto&& change) {
        return changed([&](std::vector<std::uint8_t>& v) {
            change(v);
            put_u32(v, 0, static_cast<std::uint32_t>(v.size()));
        });
    };
    // The offsets follow from the sample. Its variable block is 12 + 10 + 10 = 32 bytes, so a size
    // of 31 cuts the record of "b", while 22 ends cleanly after "a" and leaves "b" to be taken for
    // the unit tree. In the replay block the count of choices sits at offset 8, after the 4-byte
    // length; the sample has two choices, so 3 is one too many, and a block of 8 bytes ends before
    // its count.
    const struct case_t {
        const char* what;
        std::vector<std::uint8_t> data;
        const char* fault;
    } cases[] = {
        {"cut short", changed([](auto& v) { v.pop_back(); }), "size word"},
        {"cut short, its size word too", resized([](auto& v) { v.pop_back(); }), "replay block does not end"},
        {"a byte more", resized([](auto& v) { v.push_back(0); }), "replay block does not end"},
        {"the header only", resized([](auto& v) { v.resize(272); }), "body length is missing"},
        {"a body past the data", changed([&](auto& v) { put_u32(v, 272, 0x7FFFFFFF); }), "body runs past"},
        {"a shorter body", changed([&](auto& v) { put_u32(v, 272, static_cast<std::uint32_t>(whole.body.size() - 1)); }),
         "replay block does not end"},
        {"a variable block past the body",
         changed([&](auto& v) { put_u32(v, body + 8, static_cast<std::uint32_t>(whole.body.size() + 1)); }),
         "variable block's size"},
        {"a record cut by the variable block's size",
         changed([&](auto& v) { put_u32(v, body + 8, static_cast<std::uint32_t>(scr - 1)); }), "variable records"},
        {"a unit tree behind a record", changed([&](auto& v) { put_u32(v, body + 8, static_cast<std::uint32_t>(scr - 10)); }),
         "unit tree"},
        {"a unit tree never closed", changed([&](auto& v) { v[body + scr + 3] = 0x14; }), "unit tree"},
        {"a count of choices too high", changed([&](auto& v) { put_u32(v, replay + 4 + 8, 3); }), "choices it counts"},
        {"a replay block shorter than its head",
         resized([&](auto& v) { v.resize(replay + 4 + 8); put_u32(v, replay, 8); }), "choices it counts"},
        {"version 7", changed([](auto& v) { put_u32(v, 4, 7); }), "header"},
    };
    // Matches a fragment of the reason, so each case must fail at its own check. An empty answer,
    // which means no fault, contains none of the fragments and fails too.
    for (const case_t& c : cases)
        EXPECT_NE(SaveImageFault(c.data, 65001).find(c.fault), std::string::npos)
            << c.what << ": " << SaveImageFault(c.data, 65001);

    // Read from a file: a whole one is read as ReadSaveFile reads it; a
    // damaged one gives a fresh image and the reason.
    files_test::temp_folder_t folder;
    const std::u16string path = folder.game() + u"slot.dat";
    ASSERT_TRUE(WriteSaveFile(path, whole));
    SaveImage image;
    std::string fault;
    ASSERT_TRUE(ReadWholeSaveFile(path, 65001, image, fault)) << fault;
    EXPECT_EQ(SerializeSaveImage(image), good);
    // Writes the damaged bytes directly. WriteSaveFile takes an image and would work out matching
    // sizes again.
    ASSERT_NE(SaveZippedFile(path, cases[0].data.data(), cases[0].data.size()), 0);
    EXPECT_FALSE(ReadWholeSaveFile(path, 65001, image, fault));
    EXPECT_NE(fault.find("size word"), std::string::npos) << fault;
    // The image was filled by the good read above, so an empty body shows that the failed read
    // cleared it.
    EXPECT_TRUE(image.body.empty());
    EXPECT_FALSE(ReadWholeSaveFile(folder.game() + u"missing.dat", 65001, image, fault));
    EXPECT_FALSE(fault.empty());
}

// The block counts one choice but lacks its last byte. It is refused as a whole, with no partly
// read choice left in the record.
TEST(SaveImage, ReplayBlockTooShortForItsCount) {
    std::vector<std::uint8_t> block = BuildReplayBlock({0, {{1, 2}}});
    block.pop_back();
    ReplayRecord record;
    EXPECT_FALSE(ParseReplayBlock(block, record));
    EXPECT_TRUE(record.choices.empty());
}

}  // namespace
