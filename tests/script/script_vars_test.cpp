/*
 * Checks how script variables are stored, listed and parsed. The first tests run script text
 * through a host, which has to be made first, and compare the results with the C++ accessors. The
 * later ones fill the local map or parse a block directly.
 */
#include <bit>
#include <cstring>

#include "script_fixture.h"

namespace script_test {
namespace {

using VarsTest = ScriptTest;

TEST_F(VarsTest, ShapesReadBackAsTheirBytes) {
    make_host();
    // A variable is eight bytes that each accessor views in its own way. SetVar cuts 3.9 to 3 and
    // leaves the high word zero, SetVarF stores a whole double, and _SetVarB stores two 32-bit
    // halves with the first in the low word.
    ASSERT_EQ(run("SetVar('n', 3.9)\n"
                  "i = GetVar('n'); f = GetVarF('n')\n"
                  "SetVarF('r', 1.5)\n"
                  "ri = GetVar('r'); rf = GetVarF('r'); rhigh = _GetVarB2nd('r')\n"
                  "_SetVarB('p', -7, 9)\n"
                  "p1 = _GetVarB1st('p'); p2 = _GetVarB2nd('p'); pi = GetVar('p')"),
              "");
    EXPECT_EQ(number("i"), 3);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(number("f")), 3u);  // the tiny double whose low word is 3
    EXPECT_EQ(number("ri"), 0);                                  // the low half of 1.5's pattern
    EXPECT_EQ(number("rf"), 1.5);
    // 1.5 has the pattern 0x3FF8000000000000, so its high half is 0x3FF80000, or 1073217536.
    EXPECT_EQ(number("rhigh"), static_cast<std::int32_t>(std::bit_cast<std::uint64_t>(1.5) >> 32));
    EXPECT_EQ(number("p1"), -7);
    EXPECT_EQ(number("p2"), 9);
    EXPECT_EQ(number("pi"), -7);
    EXPECT_EQ(GetScriptVarPair("p"), std::make_pair(-7, 9));
    EXPECT_EQ(GetScriptVarF("r"), 1.5);
}

TEST_F(VarsTest, ReadersDoNotCreateEntries) {
    make_host();
    ASSERT_EQ(run("g = GetVar('missing'); gf = GetVarF('missing'); b = _GetVarB2nd('missing'); h = HasVar('missing')"), "");
    EXPECT_EQ(number("g"), 0);
    EXPECT_EQ(number("gf"), 0);
    EXPECT_EQ(number("b"), 0);
    EXPECT_EQ(text("h"), "false");
    EXPECT_FALSE(HasScriptVar("missing"));
    EXPECT_TRUE(ScriptLocalVars().empty());
}

TEST_F(VarsTest, EraseAndTheGlobalMap) {
    make_host();
    ASSERT_EQ(run("SetVar('a', 1); EraseVar('a'); ha = HasVar('a')\n"
                  "SetGlobalVar('g', 5); gv = GetGlobalVar('g'); hg = HasGlobalVar('g'); local_g = HasVar('g')\n"
                  "InitGlobalVar(); cleared = HasGlobalVar('g')"),
              "");
    EXPECT_EQ(text("ha"), "false");
    EXPECT_EQ(number("gv"), 5);
    EXPECT_EQ(text("hg"), "true");
    EXPECT_EQ(text("local_g"), "false");
    EXPECT_EQ(text("cleared"), "false");
}

TEST_F(VarsTest, MemoryVariableNamesAreListedOnce) {
    make_host();
    const std::vector<std::string>& names = MemoryVarNames();
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ(names[0], "SystemFlag");
    EXPECT_EQ(names[1], "CompleteFlag");
    ASSERT_EQ(run("_AddMemoryVerName('Seen')"), "");
    // Taken after the first add, so it already counts 'Seen'; names is a reference and would show
    // any growth.
    const std::size_t size = names.size();
    ASSERT_EQ(run("_AddMemoryVerName('Seen'); _AddMemoryVerName('SystemFlag')"), "");
    EXPECT_EQ(names.size(), size);
    EXPECT_EQ(std::count(names.begin(), names.end(), "Seen"), 1);
}

TEST_F(VarsTest, NamesAreComparedByteByByte) {
    SetScriptVar("b", 1);
    SetScriptVar("B", 2);
    // It sorts last only if bytes compare as unsigned; as signed values they would be negative and
    // come before "B".
    SetScriptVar("\xc3\xa9", 3);  // above every ASCII byte
    SetScriptVar("a", 4);
    std::vector<std::string> order;
    for (const auto& [name, value] : ScriptLocalVars()) order.push_back(name);
    EXPECT_EQ(order, std::vector<std::string>({"B", "a", "b", "\xc3\xa9"}));
    EXPECT_EQ(GetScriptVar("B"), 2);
    ClearScriptLocalVars();
}

// Puts a twelve-byte header, with the size word low byte first, before the records. The size
// counts the header too, and a test may pass one that disagrees with the data.
std::vector<std::uint8_t> block_of(std::uint32_t size_word, const std::string& records) {
    std::vector<std::uint8_t> b = {'S', 'C', 'R', ' ', 1, 0, 0, 0};
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(size_word >> (8 * i)));
    b.insert(b.end(), records.begin(), records.end());
    return b;
}

// A record is the name, a zero byte and eight value bytes, so a one-letter name takes ten.
std::string record(const std::string& name, std::int32_t first, std::int32_t second = 0) {
    const ScriptVarValue v = ScriptVarValue::pair(first, second);
    return name + std::string(1, '\0') + std::string(reinterpret_cast<const char*>(v.bytes.data()), 8);
}

TEST_F(VarsTest, ParseScrBlock) {
    ScriptVarMap map;
    const std::string records = record("x", 1) + record("y", 2, 3) + record("x", 9);
    EXPECT_TRUE(ParseScrBlock(map, block_of(12 + records.size(), records)));
    ASSERT_EQ(map.size(), 2u);
    EXPECT_EQ(map["x"].first(), 1);  // the first record of a name wins
    EXPECT_EQ(map["y"].second(), 3);

    // The block size ends the parse, and so does a record past the data.
    EXPECT_TRUE(ParseScrBlock(map, block_of(12 + 10, records)));
    // 22 bytes cover the header and the first record only. The y of the parse before is gone too,
    // since a parse replaces the map's contents.
    EXPECT_EQ(map.size(), 1u);
    const std::string cut = record("x", 1) + "y" + std::string(1, '\0') + "abc";
    // The size promises more than there is: y has three of its eight value bytes and is dropped,
    // while x is kept.
    EXPECT_TRUE(ParseScrBlock(map, block_of(1000, cut)));
    EXPECT_EQ(map.size(), 1u);
    EXPECT_TRUE(ParseScrBlock(map, block_of(12, "")));
    EXPECT_TRUE(map.empty());

    std::vector<std::uint8_t> wrong = block_of(12 + records.size(), records);
    wrong[3] = '!';
    // Planted to show that a refused block empties the map as well.
    map["stale"] = ScriptVarValue::integer(1);
    EXPECT_FALSE(ParseScrBlock(map, wrong));
    EXPECT_TRUE(map.empty());
}

}  // namespace
}  // namespace script_test
