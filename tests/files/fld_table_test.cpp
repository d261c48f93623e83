/*
 * Checks how record tables are read from files whose bytes the tests build themselves, and how the
 * sorted and hashed tables sit on top of that loader. Most tests make a good image with make_file,
 * patch single header words where needed, store it through the fixture and compare the loaded
 * range or the captured log lines. A log capture has to exist before the load it watches. The
 * later tests go through the table objects, where the first access does the loading and later
 * accesses reuse the records until a reload is requested.
 */
#include "files/fld_table.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "data_fixture.h"
#include "log_lines.h"

namespace {

using bytes_t = std::vector<std::uint8_t>;

struct rec_t {
    std::int32_t key;
    std::int32_t value;
    // Zero in the files the tests write; the sorted table fills in the record's position on
    // loading.
    std::int32_t number;
    std::int32_t spare;
};
// The tests pass the record size as a literal 16 and copy records as raw bytes, so the layout has
// to stay four 32-bit words.
static_assert(sizeof(rec_t) == 16);

// Looks at value alone, so the records with keys 11 and 13 tie in the sorted test and show what
// happens among equals.
struct value_less {
    bool operator()(const rec_t& a, const rec_t& b) const { return a.value < b.value; }
};
std::int32_t key_of(const rec_t& r) { return r.key; }

bytes_t records_of(std::initializer_list<rec_t> recs) {
    bytes_t out(recs.size() * sizeof(rec_t));
    std::memcpy(out.data(), recs.begin(), out.size());
    return out;
}

// Takes the image by value, so the caller's copy stays intact for the next case. The four bytes
// from at must lie within the image. Offset 4 holds the file size; in version 1 images offset 8
// holds the record size and 12 the record count.
bytes_t with_word(bytes_t b, std::size_t at, std::uint32_t v) {
    std::memcpy(b.data() + at, &v, 4);
    return b;
}

// Table files in a program folder of their own.
struct tables_fixture_t {
    // Declared before program, whose initializer needs the path; program is also destroyed first,
    // while the folder object still exists.
    files_test::temp_folder_t folder;
    files_test::program_folder_t program{folder.path()};
    void put(const std::string& name, const bytes_t& bytes) { folder.write_bytes("data/" + name + ".dat", bytes); }
};

TEST(FldTable, EveryBadFileHasItsLine) {
    tables_fixture_t f;
    const bytes_t recs = records_of({{1, 1, 0, 0}, {2, 2, 0, 0}});
    const bytes_t v0 = orvik::FLD::make_file(0, 16, recs.data(), 2);
    const bytes_t v1 = orvik::FLD::make_file(1, 16, recs.data(), 2);
    bytes_t unknown = v1;
    unknown[3] = '9';
    // Version 0 states no record size: three bytes too many means records of another size.
    bytes_t ragged = v0;
    ragged.insert(ragged.end(), {1, 2, 3});
    // Where a case changes the length, the size word at offset 4 is rewritten to match, so that
    // the size check passes and the intended error is reached. btRagged has 8 header bytes and 35
    // of data, and 35 is not a multiple of 16.
    struct case_t {
        const char* name;
        bytes_t bytes;
        const char* line;
    } cases[] = {
        {"btShort", {'F', 'L', 'D', '1', 5}, "olib\\odlFLD(139): error: unknown file format. btShort"},
        {"btSize", with_word(v0, 4, static_cast<std::uint32_t>(v0.size() + 1)),
         "olib\\odlFLD(144): error: file size. read size:40 wrote size:41 btSize"},
        {"btHead", with_word(bytes_t{'F', 'L', 'D', '1', 0, 0, 0, 0, 16, 0, 0, 0}, 4, 12),
         "olib\\odlFLD(164): error: header size. read size:12 header size:16 btHead"},
        {"btElem", with_word(v1, 8, 8), "olib\\odlFLD(172): error: element size. request size:16 recorded size:8 btElem"},
        {"btVersion", unknown, "olib\\odlFLD(185): error: unknown file version. btVersion"},
        {"btRagged", with_word(ragged, 4, static_cast<std::uint32_t>(ragged.size())),
         "olib\\odlFLD(172): error: element size. request size:16 read size:35 btRagged"},
    };
    for (const auto& c : cases) {
        f.put(c.name, c.bytes);
        // A fresh capture per case lets the comparison demand exactly one line.
        files_test::log_lines_t log;
        const auto loaded = orvik::FLD::load(platform::text::utf8_to_utf16(c.name), true, 16);
        EXPECT_TRUE(loaded.empty()) << c.name;
        EXPECT_FALSE(loaded.buffer) << c.name;
        EXPECT_EQ(log.lines(), std::vector<std::string>{c.line}) << c.name;
    }
}

TEST(FldTable, RecordCountWordTrimsWithAWarning) {
    tables_fixture_t f;
    std::vector<rec_t> twelve;
    for (int i = 0; i < 12; ++i) twelve.push_back({i, i, 0, 0});
    const bytes_t file = orvik::FLD::make_file(1, 16, twelve.data(), 12);
    f.put("btTen", with_word(file, 12, 10));
    f.put("btTwenty", with_word(file, 12, 20));
    files_test::log_lines_t log;
    const auto ten = orvik::FLD::load(u"btTen", true, 16);
    // The range is measured in bytes, so ten records span 160. The smaller count wins: 10 of the
    // 12 stored here, and 12 below where the header claims 20.
    EXPECT_EQ((ten.last - ten.first) / 16, 10);
    EXPECT_TRUE(log.has("olib\\odlFLD(177): warning: element count. read count:12 recorded count:10 btTen"));
    const auto twenty = orvik::FLD::load(u"btTwenty", true, 16);
    EXPECT_EQ((twenty.last - twenty.first) / 16, 12);
    EXPECT_TRUE(log.has("element count. read count:12 recorded count:20 btTwenty"));
}

TEST(FldTable, QuietCases) {
    tables_fixture_t f;
    const bytes_t recs = records_of({{1, 1, 0, 0}, {2, 2, 0, 0}});
    f.put("btNone", orvik::FLD::make_file(1, 16, nullptr, 0));
    // Version 1 states its record size: bytes after the last whole record are ignored.
    bytes_t ragged = orvik::FLD::make_file(1, 16, recs.data(), 2);
    ragged.insert(ragged.end(), {1, 2, 3});
    f.put("btRagged", with_word(ragged, 4, static_cast<std::uint32_t>(ragged.size())));
    // A header-less table reads the whole file as records.
    f.put("btBare", recs);
    files_test::log_lines_t log;
    EXPECT_TRUE(orvik::FLD::load(u"btNone", true, 16).empty());
    // The image has 51 bytes: 16 of header, 32 of records and 3 left over. 35 / 16 gives 2, which
    // equals the recorded count, so there is no count warning either.
    const auto r = orvik::FLD::load(u"btRagged", true, 16);
    EXPECT_EQ((r.last - r.first) / 16, 2);
    const auto bare = orvik::FLD::load(u"btBare", false, 16);
    EXPECT_EQ((bare.last - bare.first) / 16, 2);
    // Has to come before the missing file's load, which adds a line of its own.
    EXPECT_TRUE(log.lines().empty());
    // A missing file: the lookup's own line, and no table.
    EXPECT_TRUE(orvik::FLD::load(u"btMissing", true, 16).empty());
    EXPECT_TRUE(log.has("File not found."));
}

using sorted_t = orvik::fld_t<rec_t, value_less, orvik::recorde_order_t<rec_t, std::int32_t, 1>>;
using hashed_t = orvik::hash_fld_t<rec_t, std::int32_t, key_of>;

TEST(FldTable, SortedTableKeepsFilePositions) {
    tables_fixture_t f;
    const bytes_t recs = records_of({{10, 30, 0, 0}, {11, 10, 0, 0}, {12, 20, 0, 0}, {13, 10, 0, 0}});
    f.put("btActive", orvik::FLD::make_file(1, 16, recs.data(), 4));
    sorted_t table(u"btActive");
    // The constructor leaves the load pending; size() below triggers it.
    EXPECT_TRUE(table.needs_load());
    ASSERT_EQ(table.size(), 4u);
    std::vector<std::pair<int, int>> seen;
    for (const rec_t* r = table.begin(); r != table.end(); ++r) seen.emplace_back(r->key, r->number);
    // Sorted by value, stable among equals, each with its 1-based file position.
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{11, 2}, {13, 4}, {12, 3}, {10, 1}}));
}

TEST(FldTable, HashedTableFindsTheFirstOfAKey) {
    tables_fixture_t f;
    const bytes_t recs = records_of({{5, 1, 0, 0}, {6, 2, 0, 0}, {5, 3, 0, 0}});
    f.put("btItem", orvik::FLD::make_file(0, 16, recs.data(), 3));
    hashed_t table(u"btItem");
    ASSERT_TRUE(table.find(5));
    EXPECT_EQ(table.find(5)->value, 1);
    EXPECT_EQ(table.find(6)->value, 2);
    EXPECT_EQ(table.find(7), nullptr);

    // Loaded again when asked, replacing records and index.
    f.put("btItem", orvik::FLD::make_file(0, 16, recs.data() + 16, 2));
    EXPECT_EQ(table.find(5)->value, 1);  // still the first load
    table.set_needs_load();
    EXPECT_EQ(table.find(5)->value, 3);
    EXPECT_EQ(table.size(), 2u);
    table.release();
    // The file is still in place, so the null result shows that find does not load again after
    // release.
    EXPECT_EQ(table.find(6), nullptr);
}

TEST(FldTable, ConcurrentFirstAccessLoadsOnce) {
    tables_fixture_t f;
    const bytes_t recs = records_of({{1, 1, 0, 0}});
    f.put("btLevel", orvik::FLD::make_file(1, 16, recs.data(), 1));
    struct counting_t : orvik::fld_t<rec_t> {
        using fld_t::fld_t;
        std::atomic<int> loads{0};
        // Counts the load and then does the real work, so the threads still get a filled table.
        void load() override {
            ++loads;
            fld_t::load();
        }
    } table(u"btLevel");
    std::vector<std::thread> threads;
    std::atomic<int> sizes{0};
    // A sum of 8 means that each of the eight threads saw the one loaded record and not a table
    // that was still empty.
    for (int i = 0; i < 8; ++i) threads.emplace_back([&] { sizes += static_cast<int>(table.size()); });
    for (auto& t : threads) t.join();
    EXPECT_EQ(table.loads.load(), 1);
    EXPECT_EQ(sizes.load(), 8);
}

}  // namespace
