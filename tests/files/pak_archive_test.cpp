/*
 * Tests the archive registry: mounting .pak files, merging their members into one tree, and
 * finding and reading them by path. Sound archives come from build_archive and pack_folder;
 * with_directory and one_member assemble headers, directory and data by hand, so that these may
 * contradict each other. A typical test writes archives to a temporary folder, mounts them in a
 * registry_t of its own and checks reads and log lines. After mount_archives a test calls
 * wait_mounted before it reads, while mount_archive is done when it returns. Some tests also call
 * install_lookup and reach members through the general file functions.
 */
#include "files/pak_archive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "data_fixture.h"
#include "files/file_lookup.h"
#include "files/file_names.h"
#include "files/fld_table.h"
#include "files/pak_writer.h"
#include "files/zip_block.h"
#include "largest_allocation.h"
#include "log_lines.h"

namespace {

using namespace orvik::pak;
using files_test::temp_folder_t;
using bytes_t = std::vector<std::uint8_t>;

// Reads in two steps: a call with a null buffer yields the size, a second one fills a buffer of
// that size. Failures come back as texts in parentheses, so a table can expect them like any
// content.
std::string read_all(registry_t& r, std::u16string_view path) {
    std::uint32_t size = 0;
    if (!r.read_member(path, nullptr, 0, &size)) return "(not found)";
    std::string out(size, '\0');
    std::uint32_t got = 0;
    if (!r.read_member(path, out.data(), size, &got)) return "(unreadable)";
    out.resize(got);
    return out;
}

// Sets the overlay language for a test.
struct language_t {
    // The overlay language is kept outside the registry and would outlast the test. The member
    // initialiser saves the old folder before the body sets the new one, and the destructor puts
    // it back.
    explicit language_t(std::u16string folder) : previous(GetOverlayLanguageFolder()) { SetOverlayLanguageFolder(std::move(folder)); }
    ~language_t() { SetOverlayLanguageFolder(previous); }
    std::u16string previous;
};

// Two archives: the first with base files and every kind of overlay folder,
// the second with later copies of two base files.
struct overlay_fixture_t {
    // The trees to pack and the finished archives lie in separate folders, so the pattern *.pak
    // meets just the two archives.
    temp_folder_t sources, data;
    overlay_fixture_t() {
        sources.write("one/bmp/a.png", "base a", 0);
        sources.write("one/lang_ja-JP/bmp/a.png", "ja a", 0);
        sources.write("one/bmp/c.png", "base c", 0);
        sources.write("one/ADULT/bmp/c.png", "adult c", 0);
        sources.write("one/lang_ja-JP/ADULT/bmp/c.png", "ja adult c", 0);
        sources.write("one/bmp/d.png", "base d", 0);
        sources.write("one/lang_en-US/bmp/d.png", "en d", 0);
        sources.write("one/lang_en-US/bmp/e.png", "en e", 0);
        sources.write("one/lang_en-US/ADULT/bmp/g.png", "en adult g", 0);
        sources.write("one/bmp/g.png", "base g", 0);
        sources.write("one/lang_fr-FR/bmp/f.png", "fr f", 0);
        sources.write("one/ADULT/lang_ja-JP/x.png", "adult ordinary x", 0);
        // The last argument is the file's time, which decides between copies of equal priority: 1
        // here against 5 in the second archive, so "new x" wins.
        sources.write("one/data/x.dat", "old x", 1);
        sources.write("two/data/x.dat", "new x", 5);
        // The latest time of all, 9, and still it loses to the Japanese copy when that language is
        // set, because time counts only within one priority.
        sources.write("two/bmp/a.png", "later base a", 9);
        data.write_bytes("one.pak", files_test::pack_folder(sources.path() / "one"));
        data.write_bytes("two.pak", files_test::pack_folder(sources.path() / "two"));
    }
};

TEST(PakArchive, OverlayPrioritiesForTheCurrentLanguage) {
    overlay_fixture_t f;
    language_t language(u"lang_ja-JP");
    registry_t r;
    EXPECT_EQ(r.mount_archives(f.data.game() + u"*.pak"), 1);
    EXPECT_TRUE(r.wait_mounted(10000));
    EXPECT_EQ(r.archive_count(), 2u);

    // The smaller number wins, across both archives. From strongest to weakest: the language's
    // ADULT -4, ADULT -3, English's ADULT -2, the language -1, the base 0, English 1.
    const std::pair<std::u16string, std::string> expected[] = {
        {u"bmp\\a.png", "ja a"},         // the language (-1) beats a later base file (0)
        {u"BMP\\C.PNG", "ja adult c"},   // the language's ADULT (-4) beats ADULT (-3)
        {u"bmp\\d.png", "base d"},       // English (1) yields to the base (0)
        {u"bmp\\e.png", "en e"},         // ... but serves what only it has
        {u"bmp\\g.png", "en adult g"},   // English's ADULT (-2) beats the base
        {u"bmp\\f.png", "(not found)"},  // other languages are skipped
        {u"lang_ja-jp\\x.png", "adult ordinary x"},  // a language folder below ADULT is ordinary
        {u"data/x.dat", "new x"},        // equal priorities: the later time
        {u"lang_fr-fr\\bmp\\f.png", "(not found)"},
    };
    for (const auto& [path, content] : expected) EXPECT_EQ(read_all(r, path), content) << platform::text::utf16_to_utf8(path);
}

TEST(PakArchive, OverlayPrioritiesInEnglish) {
    overlay_fixture_t f;
    language_t language(u"lang_en-US");
    registry_t r;
    EXPECT_EQ(r.mount_archives(f.data.game() + u"*.pak"), 1);
    EXPECT_TRUE(r.wait_mounted(10000));
    // The Japanese copy is skipped now, so the two base files compete and the time decides, 9
    // against 0.
    EXPECT_EQ(read_all(r, u"bmp\\a.png"), "later base a");
    EXPECT_EQ(read_all(r, u"bmp\\d.png"), "en d");  // the current language now
    EXPECT_EQ(read_all(r, u"bmp\\c.png"), "adult c");
}

TEST(PakArchive, LaterTimeWinsWhateverTheMountOrder) {
    overlay_fixture_t f;
    // Single mounts in a fixed order, once each way round; the result must not depend on which
    // archive came last.
    for (const bool reversed : {false, true}) {
        registry_t r;
        const std::u16string first = f.data.game() + (reversed ? u"two.pak" : u"one.pak");
        const std::u16string second = f.data.game() + (reversed ? u"one.pak" : u"two.pak");
        ASSERT_EQ(r.mount_archive(first, nullptr), 1);
        ASSERT_EQ(r.mount_archive(second, nullptr), 1);
        EXPECT_EQ(read_all(r, u"data\\x.dat"), "new x");
    }
}

TEST(PakArchive, MemberReads) {
    temp_folder_t sources, data;
    std::string big;
    // As 7919 shares no factor with 1000, each run of 1000 steps yields every number from 0 to 999
    // once, 2890 digits, and the text is 289000 bytes long. The largest product, 99999 * 7919 =
    // 791892081, still fits a 32-bit int.
    for (int i = 0; i < 100000; ++i) big += std::to_string(i * 7919 % 1000);
    sources.write("p/bmp/big.bin", big);
    sources.write("p/bmp/b.png", "b");
    sources.write("p/bmp/a.png", "a");
    sources.write("p/bmp/empty.txt", "");
    sources.write("p/bmp/noext", "x");
    data.write_bytes("p.pak", files_test::pack_folder(sources.path() / "p"));
    registry_t r;
    ASSERT_EQ(r.mount_archive(data.game() + u"p.pak", nullptr), 1);

    std::uint32_t size = 0;
    ASSERT_TRUE(r.read_member(u"bmp\\big.bin", nullptr, 0, &size));
    EXPECT_EQ(size, big.size());
    std::string part(10, '\0');
    // A buffer smaller than the member is no error: the first 10 bytes arrive, and size tells how
    // many were delivered, not how long the member is.
    ASSERT_TRUE(r.read_member(u"bmp\\big.bin", part.data(), 10, &size));
    EXPECT_EQ(size, 10u);
    EXPECT_EQ(part, big.substr(0, 10));
    EXPECT_EQ(read_all(r, u"bmp\\big.bin"), big);
    EXPECT_EQ(read_all(r, u"bmp\\empty.txt"), "");

    member_info_t info;
    // b.png was written first, yet the pattern gives a.png: the match returned is the first by
    // name.
    ASSERT_TRUE(r.find(u"bmp\\*.png", &info));
    EXPECT_EQ(info.name, u"a.png");
    EXPECT_TRUE(r.find(u"bmp\\*.", &info));  // a name without a dot
    EXPECT_EQ(info.name, u"noext");
    EXPECT_FALSE(r.find(u"bmp"));  // a folder is not a file
    // A file in the middle of a path ends the search, whereas leading backslashes, as in the next
    // call, are skipped.
    EXPECT_FALSE(r.find(u"bmp\\a.png\\x"));
    EXPECT_TRUE(r.find(u"\\\\bmp\\a.png"));
}

TEST(PakArchive, DamagedMemberDataIsAFailure) {
    temp_folder_t data;
    source_entry_t file{"m.bin", false, 0, bytes_t(5000, 7), {}};
    bytes_t archive = build_archive({file});
    // The member's data is the last thing in the file: make it an invalid
    // deflate block, then cut its tail off in a second copy.
    bytes_t damaged = archive;
    // The compressed directory follows the two headers and the member's data follows the
    // directory, so the start of the data is the sum of the three lengths.
    const second_header_t s = read_second_header(archive.data() + header_size);
    const std::size_t data_start = header_size + second_header_size + s.compressed_size;
    // The low three bits of 0x07 are the flag for the last block and block type 3, which deflate
    // reserves, so inflating fails at the first byte.
    damaged[data_start] = 0x07;
    data.write_bytes("bad.pak", damaged);
    bytes_t cut = archive;
    data.write_bytes("cut.pak", bytes_t(cut.begin(), cut.end() - 1));

    registry_t bad;
    ASSERT_EQ(bad.mount_archive(data.game() + u"bad.pak", nullptr), 1);
    std::vector<std::uint8_t> buffer(5000);
    // Preset to 99 so that the 0 checked below is known to come from the failed read.
    std::uint32_t size = 99;
    EXPECT_FALSE(bad.read_member(u"m.bin", buffer.data(), 5000, &size));
    EXPECT_EQ(size, 0u);

    // Cut short, the member no longer fits in the file: refused at mount.
    files_test::log_lines_t log;
    registry_t short_one;
    EXPECT_EQ(short_one.mount_archive(data.game() + u"cut.pak", nullptr), 0);
    EXPECT_TRUE(log.has("cut.pak"));
}

// Puts a 32-bit value into a copy of an archive.
bytes_t patched(bytes_t b, std::size_t at, std::uint32_t v) {
    // Low byte first, as the archive's fields are stored. The archive is taken by value, so the
    // caller's copy stays intact; at + 4 must not exceed its length.
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    return b;
}

// Raw deflate of bytes, as members and directories are stored.
bytes_t deflated(const bytes_t& bytes) {
    // The output is taken after finish(), when pending() covers all of it and a single read
    // empties the stream.
    _CZip zip;
    zip.begin_deflate(6);
    zip.write(bytes.data(), bytes.size());
    zip.finish();
    bytes_t packed(zip.pending());
    zip.read(packed.data(), packed.size());
    return packed;
}

// An archive whose directory is the given raw bytes.
bytes_t with_directory(const bytes_t& directory, std::uint32_t root_count) {
    // Nothing here compares root_count with the records, so a test can state a false count or pass
    // a broken directory. Both sizes in the second header are true; tests that need false ones
    // patch them afterwards.
    const bytes_t packed = deflated(directory);
    bytes_t out(header_size + second_header_size);
    header_t h;
    h.names_utf8 = 1;
    write_header(out.data(), h);
    second_header_t s;
    s.root_count = root_count;
    s.directory_size = static_cast<std::uint32_t>(directory.size());
    s.compressed_size = static_cast<std::uint32_t>(packed.size());
    write_second_header(out.data() + header_size, s);
    out.insert(out.end(), packed.begin(), packed.end());
    return out;
}

// A record is the fixed entry, the name and a zero byte, without padding, and the next record
// begins right after it. The write position is computed after the resize, which may move the
// buffer.
void add_entry(bytes_t& directory, const entry_t& e, const std::string& name) {
    const std::size_t at = directory.size();
    directory.resize(at + entry_size);
    write_entry(directory.data() + at, e);
    directory.insert(directory.end(), name.begin(), name.end());
    directory.push_back(0);
}

// Folders "d" nested levels deep, an empty file "f.txt" in the deepest.
bytes_t nested_directory(std::size_t levels) {
    bytes_t directory;
    // The exact length: entry_size + 2 for each "d" with its zero, and entry_size + 6 for "f.txt"
    // with its zero.
    directory.reserve(levels * (entry_size + 2) + entry_size + 6);
    entry_t folder;
    folder.attributes = folder_attribute;
    // For a folder, size is the number of its children, whose records follow at once. One child
    // per folder makes the chain.
    folder.size = 1;
    for (std::size_t i = 0; i < levels; ++i) add_entry(directory, folder, "d");
    add_entry(directory, entry_t{}, "f.txt");
    return directory;
}

// An archive of one member whose data is packed and whose directory states
// stated_size for it.
bytes_t one_member(const bytes_t& packed, std::uint32_t stated_size) {
    // Only the stated size may be false; the compressed size matches the data. That data goes
    // directly behind the directory, where an entry whose other fields keep their defaults finds
    // it.
    bytes_t directory;
    entry_t e;
    e.size = stated_size;
    e.compressed = static_cast<std::uint32_t>(packed.size());
    add_entry(directory, e, "m.bin");
    bytes_t archive = with_directory(directory, 1);
    archive.insert(archive.end(), packed.begin(), packed.end());
    return archive;
}

TEST(PakArchive, DamagedArchivesAreLoggedAndSkipped) {
    source_entry_t file{"ok.txt", false, 0, bytes_t{'o', 'k'}, {}};
    const bytes_t good = build_archive({file});
    const std::size_t second = header_size;
    bytes_t entry(entry_size);
    entry_t folder;
    folder.attributes = folder_attribute;
    folder.size = 3;  // three children that are not there
    write_entry(entry.data(), folder);
    bytes_t missing_children = entry;
    missing_children.insert(missing_children.end(), {'d', 0});
    // The closing zero of the name is missing, so a search for it reaches the end of the
    // directory.
    bytes_t unterminated = bytes_t(entry_size, 0);
    unterminated.insert(unterminated.end(), {'n', 'a', 'm', 'e'});

    // Offsets into the second header as patched below: 8 is the root count, 12 the directory's
    // size, 16 its compressed size. The last case is refused at mounting already, since so few
    // compressed bytes cannot inflate to 0xFFFFFFFF.
    struct case_t {
        const char* what;
        bytes_t bytes;
    } cases[] = {
        {"wrong magic", patched(good, 0, 0x004B4151)},
        {"reserved field", [&] { bytes_t b = good; b[10] = 1; return b; }()},
        {"directory beyond the end", patched(good, second + 16, 0x7FFFFFFF)},
        {"impossible directory size", patched(good, second + 12, 0xFFFFFFF0u)},
        {"directory size that does not inflate", patched(good, second + 12, 4)},
        {"more root entries than records", patched(good, second + 8, 2)},
        {"folder children missing", with_directory(missing_children, 1)},
        {"name without its end", with_directory(unterminated, 1)},
        {"member beyond the end", bytes_t(good.begin(), good.end() - 1)},
        {"header cut short", bytes_t(good.begin(), good.begin() + 10)},
        {"second header cut short", bytes_t(good.begin(), good.begin() + header_size + 10)},
        {"second header beyond the end", patched(good, 4, 0xFFFF)},
        {"folders one deeper than allowed", with_directory(nested_directory(max_folder_depth + 1), 1)},
        {"folders 100000 deep", with_directory(nested_directory(100000), 1)},
        {"member of 0xFFFFFFFF bytes", one_member(deflated(bytes_t(100, 'm')), 0xFFFFFFFFu)},
    };
    // By name the damaged archive lies between two good ones, so a count of 2 and a readable
    // ok.txt show that its failure does not stop the others. The failure shows in the 0 from
    // mount_archives and in one log line, while wait_mounted still succeeds.
    for (const auto& c : cases) {
        temp_folder_t data;
        data.write_bytes("a_good.pak", good);
        data.write_bytes("b_bad.pak", c.bytes);
        data.write_bytes("c_good.pak", good);
        files_test::log_lines_t log;
        registry_t r;
        EXPECT_EQ(r.mount_archives(data.game() + u"*.pak"), 0) << c.what;
        EXPECT_TRUE(r.wait_mounted(10000)) << c.what;
        EXPECT_EQ(r.archive_count(), 2u) << c.what;
        EXPECT_EQ(read_all(r, u"ok.txt"), "ok") << c.what;
        EXPECT_EQ(log.count("b_bad.pak"), 1u) << c.what;
    }
}

TEST(PakArchive, DeepestAllowedNestingMounts) {
    temp_folder_t data;
    // Counterpart of the refused case with max_folder_depth + 1: together they fix the limit from
    // both sides.
    data.write_bytes("deep.pak", with_directory(nested_directory(max_folder_depth), 1));
    registry_t r;
    ASSERT_EQ(r.mount_archive(data.game() + u"deep.pak", nullptr), 1);
    std::u16string path;
    for (std::size_t i = 0; i < max_folder_depth; ++i) path += u"d\\";
    EXPECT_TRUE(r.find(path + u"f.txt"));
}

TEST(PakArchive, DeepTreeGoesWithoutRecursion) {
    // Far deeper than any stack holds a frame per level for.
    auto root = std::make_unique<folder_t>();
    folder_t* folder = root.get();
    for (int i = 0; i < 200000; ++i) {
        // folder points at the innermost folder, which is owned by the node above it, so root
        // holds the whole chain of 200000.
        node_t& node = folder->entries[u"d"];
        node.value = std::make_unique<folder_t>();
        folder = node.folder();
    }
    // Nested unique_ptr members destroyed the default way would recurse once per level and exhaust
    // the stack, so getting past this line is the whole check.
    root.reset();
    SUCCEED();
}

TEST(PakArchive, LyingSizesCostNoMoreThanTheData) {
    files_test::temp_folder_t program;
    files_test::program_folder_t roots(program.path());
    // The fixed seed gives the same noise at each run. Random bytes hardly compress, so the packed
    // form is about as long as the noise itself.
    std::mt19937 rng(20);
    bytes_t noise(1 << 20);
    for (auto& b : noise) b = static_cast<std::uint8_t>(rng());
    const bytes_t packed_noise = deflated(noise);
    // The largest size that deflate could still produce from so many bytes. For 1 MiB of packed
    // noise that is about 1048576 * 1032, some 1.08 billion, which still fits 32 bits.
    const auto claim = [](std::size_t compressed) { return static_cast<std::uint32_t>(compressed * orvik::zip::max_inflate_ratio); };

    // A directory stating 1032 times its compressed size.
    bytes_t directory;
    for (int i = 0; i < 5000; ++i) add_entry(directory, entry_t{}, "file" + std::to_string(i));
    bytes_t big_directory = with_directory(directory, 5000);
    const second_header_t s = read_second_header(big_directory.data() + header_size);
    program.write_bytes("a_directory.pak", patched(big_directory, header_size + 12, claim(s.compressed_size)));
    // A member stating 1032 times its compressed size: possible for deflate,
    // so it mounts, and its read fails once the data runs out.
    program.write_bytes("b_member.pak", one_member(packed_noise, claim(packed_noise.size())));

    files_test::log_lines_t log;
    registry_t r;
    // LoadFileData below takes no registry; it reaches this one because it is installed as the
    // lookup.
    r.install_lookup();
    {
        // The probe sees only this thread, which is why the archive is mounted with mount_archive.
        // A buffer allocated at the claimed size would show up as the largest request.
        files_test::largest_allocation_t largest;
        EXPECT_EQ(r.mount_archive(GetModuleFolder() + u"a_directory.pak", nullptr), 0);
        EXPECT_LE(largest.bytes(), 4 * directory.size());
    }
    EXPECT_TRUE(log.has("its directory does not inflate. \"" + platform::text::utf16_to_utf8(GetModuleFolder())));

    ASSERT_EQ(r.mount_archive(GetModuleFolder() + u"b_member.pak", nullptr), 1);
    const std::u16string member = GetModuleFolder() + u"m.bin";
    {
        files_test::largest_allocation_t largest;
        EXPECT_FALSE(LoadFileData(member.c_str()));
        // 4 MiB, against a claim of about 1.08 billion bytes: buffers may grow with the data that
        // really arrives, not with the stated size.
        EXPECT_LE(largest.bytes(), 4 * noise.size());
    }
    EXPECT_TRUE(log.has("Error: The archive member m.bin is damaged. \""));
    EXPECT_TRUE(log.has("b_member.pak\""));
    // Asked for no more than the data holds, the same member reads.
    const file_data_t start = LoadFileData(member.c_str(), 1000);
    ASSERT_TRUE(start);
    EXPECT_TRUE(std::equal(noise.begin(), noise.begin() + 1000, start.data.get()));
}

TEST(PakArchive, MemberThatInflatesPastItsStatedSizeIsDamaged) {
    const bytes_t content(1000, 'm');
    const bytes_t packed = deflated(content);
    // The data inflates to 1000 bytes. With a smaller stated size it goes on past the end, with
    // 1001 it runs out early, and both count as damage; only the exact size reads.
    struct case_t {
        std::uint32_t stated;
        bool reads;
    } cases[] = {{0, false}, {1, false}, {999, false}, {1000, true}, {1001, false}};
    for (const auto& c : cases) {
        temp_folder_t data;
        data.write_bytes("m.pak", one_member(packed, c.stated));
        files_test::log_lines_t log;
        registry_t r;
        ASSERT_EQ(r.mount_archive(data.game() + u"m.pak", nullptr), 1) << c.stated;
        // One byte more than stated, because an empty vector may return a null pointer, and
        // read_member takes null as a question about the size.
        std::vector<std::uint8_t> buffer(c.stated + 1, 0);
        std::uint32_t size = 99;
        EXPECT_EQ(r.read_member(u"m.bin", buffer.data(), c.stated, &size), c.reads) << c.stated;
        EXPECT_EQ(size, c.reads ? c.stated : 0u) << c.stated;
        std::vector<std::uint8_t> loaded;
        EXPECT_EQ(r.load_member(u"m.bin", c.stated, loaded), c.reads) << c.stated;
        if (c.reads) EXPECT_EQ(loaded, content);
        // read_member and load_member each log the damage, hence two lines.
        EXPECT_EQ(log.count("Error: The archive member m.bin is damaged. \""), c.reads ? 0u : 2u) << c.stated;
    }
}

TEST(PakArchive, EmptyFileMountsWithoutEntries) {
    temp_folder_t data;
    data.write_bytes("empty.pak", {});
    registry_t r;
    // A file of zero bytes counts as a mounted archive, unlike one cut short within its header. A
    // pattern without any match, as in the last check, gives 0.
    EXPECT_EQ(r.mount_archives(data.game() + u"*.pak"), 1);
    EXPECT_TRUE(r.wait_mounted(10000));
    EXPECT_EQ(r.archive_count(), 1u);
    EXPECT_EQ(r.mount_archives(data.game() + u"*.none"), 0);
}

TEST(PakArchive, FilesAndFoldersOfOneNameKeepTheFirst) {
    temp_folder_t data;
    source_entry_t as_folder{"x", true, 0, {}, {source_entry_t{"inner.txt", false, 0, bytes_t{'i'}, {}}}};
    source_entry_t as_file{"x", false, 0, bytes_t{'f'}, {}};
    data.write_bytes("folder.pak", build_archive({as_folder}));
    data.write_bytes("file.pak", build_archive({as_file}));

    files_test::log_lines_t log;
    registry_t folder_first;
    folder_first.mount_archive(data.game() + u"folder.pak", nullptr);
    folder_first.mount_archive(data.game() + u"file.pak", nullptr);
    EXPECT_TRUE(log.has("Error: You are attempting to overwrite the directory with a file. \""));
    EXPECT_EQ(read_all(folder_first, u"x\\inner.txt"), "i");

    registry_t file_first;
    file_first.mount_archive(data.game() + u"file.pak", nullptr);
    file_first.mount_archive(data.game() + u"folder.pak", nullptr);
    EXPECT_TRUE(log.has("Error: You are attempting to overwrite a file in the directory. \""));
    // In this order too the folder's content can be read, and x is not found as a file. The order
    // of mounting changes the message, not whether inner.txt is reachable.
    EXPECT_EQ(read_all(file_first, u"x\\inner.txt"), "i");
    EXPECT_FALSE(file_first.find(u"x"));
}

TEST(PakArchive, MoreArchivesThanOneSystemWaitHolds) {
    temp_folder_t data;
    // Windows waits for at most 64 objects in one call, so 70 archives, with one event each, need
    // more than a single wait. Each archive holds a file of its own name, so the finds below prove
    // every mount.
    for (int i = 0; i < 70; ++i) {
        source_entry_t file{"f" + std::to_string(i) + ".txt", false, 0, bytes_t{'v'}, {}};
        data.write_bytes("a" + std::to_string(i) + ".pak", build_archive({file}));
    }
    registry_t r;
    // The pattern is in capitals and the files are not: matching ignores case.
    EXPECT_EQ(r.mount_archives(data.game() + u"*.PAK"), 1);
    EXPECT_EQ(r.events().size(), 70u);
    EXPECT_TRUE(r.wait_mounted(20000));
    EXPECT_EQ(r.archive_count(), 70u);
    for (int i = 0; i < 70; ++i) EXPECT_TRUE(r.find(u"f" + platform::text::from_int(i) + u".txt")) << i;
    r.clear();
    EXPECT_FALSE(r.find(u"f0.txt"));
    EXPECT_EQ(r.archive_count(), 0u);
}

TEST(PakArchive, NamesInTheAnsiCodePage) {
    temp_folder_t data;
    // "é.txt" in Latin-1 with the names flag clear.
    bytes_t directory(entry_size);
    entry_t e;
    e.size = 1;
    write_entry(directory.data(), e);
    directory.insert(directory.end(), {0xE9, '.', 't', 'x', 't', 0});
    bytes_t archive = with_directory(directory, 1);
    archive[8] = 0;  // names flag: the ANSI code page
    data.write_bytes("latin.pak", archive);
    const auto previous = platform::codepage::thread_ansi();
    platform::codepage::set_thread_ansi(platform::codepage::latin1);
    registry_t r;
    const int mounted = r.mount_archive(data.game() + u"latin.pak", nullptr);
    // The code page belongs to the thread, and mount_archive converts the names in the calling
    // thread. It is put back before the ASSERT, which could otherwise leave the test with it still
    // changed.
    platform::codepage::set_thread_ansi(previous);
    ASSERT_EQ(mounted, 1);
    // 0xE9 in Latin-1 is U+00E9. Asking with the capital U+00C9 shows that ignoring case reaches
    // beyond ASCII.
    EXPECT_TRUE(r.find(u"\u00C9.TXT"));
}

}  // namespace

namespace {

TEST(PakArchive, TheFileLookupReadsMembers) {
    files_test::temp_folder_t program, sources;
    files_test::program_folder_t roots(program.path());
    language_t language(u"lang_ja-JP");
    std::string hundred;
    for (int i = 0; i < 100; ++i) hundred += static_cast<char>('a' + i % 26);
    sources.write("p/data/hundred.dat", hundred);
    sources.write("p/lang_ja-JP/bmp/a.png", "ja a");
    sources.write("p/bmp/a.png", "base a");
    const std::vector<std::uint8_t> recs(32, 7);
    // The temporary from make_file lives until the end of the statement, so its pointer is valid
    // while the string copies 48 bytes: the two records of 16 bytes and 16 bytes more.
    sources.write("p/data/btLevel.dat", std::string(reinterpret_cast<const char*>(orvik::FLD::make_file(1, 16, recs.data(), 2).data()), 48));
    program.write_bytes("game.pak", files_test::pack_folder(sources.path() / "p"));

    registry_t r;
    r.install_lookup();
    ASSERT_EQ(r.mount_archives(GetModuleFolder() + u"*.pak"), 1);
    ASSERT_TRUE(r.wait_mounted(10000));

    const std::u16string member = GetModuleFolder() + u"data\\hundred.dat";
    FileInfo info;
    // No loose file exists, so the member is found in the archive. The result is -1, yet info is
    // filled in.
    EXPECT_EQ(LocateFile(member.c_str(), &info), -1);
    EXPECT_EQ(info.name, u"hundred.dat");
    EXPECT_EQ(info.size, 100u);
    const file_data_t ten = LoadFileData(member.c_str(), 10);
    ASSERT_TRUE(ten);
    EXPECT_EQ(ten.size, 10u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(ten.data.get()), 10), hundred.substr(0, 10));
    // Zero bytes follow the loaded data and are not counted in size, even when the read stops in
    // the middle of a member.
    EXPECT_EQ(std::memcmp(ten.data.get() + 10, "\0\0\0\0", 4), 0);

    // The placeholder finds no loose file and stays the base path; the
    // archive's merged entry is the language's.
    const file_data_t a = orvik::load_named_file(CreateFileName(DataFileNames, 17, u"a"));
    ASSERT_TRUE(a);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(a.data.get()), a.size), "ja a");

    // Record tables are found in archives as well.
    const auto table = orvik::FLD::load(u"btLevel", true, 16);
    // 32 is the length of the two records alone; the other 16 bytes of the file are outside the
    // range.
    EXPECT_EQ(table.last - table.first, 32);
}

// A thread that holds the file layer's lock and looks in the archives
// must not wait on one that holds the archive tree and wants the program
// folder, which the file layer's lock guards.
TEST(PakArchive, LookupsUnderTheFileLayerLockDoNotDeadlockWithOtherThreads) {
    files_test::temp_folder_t program, sources;
    files_test::program_folder_t roots(program.path());
    sources.write("p/data/x.dat", "x");
    program.write_bytes("game.pak", files_test::pack_folder(sources.path() / "p"));
    registry_t r;
    r.install_lookup();
    ASSERT_EQ(r.mount_archives(GetModuleFolder() + u"*.pak"), 1);
    ASSERT_TRUE(r.wait_mounted(10000));
    const std::u16string member = GetModuleFolder() + u"data\\x.dat";

    // Joining the threads would hang the test if they blocked each other, so both are detached and
    // report through futures that can be waited on with a time limit.
    std::promise<bool> holder_found, other_found;
    auto holder_done = holder_found.get_future(), other_done = other_found.get_future();
    std::thread holder([&] {
        // The lock is held before the other thread starts. That thread can then enter the archive
        // tree, but it would block if it asked for the file layer's lock while inside, and the
        // lookup below would wait for the tree in turn.
        const std::lock_guard<std::recursive_mutex> lock(FileLayerLock());
        std::thread other([&] { other_found.set_value(r.find(member)); });
        other.detach();
        // Long enough for the other thread to reach the archive tree.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        holder_found.set_value(FindInArchives(member.c_str(), nullptr));
    });
    holder.detach();
    const bool finished = holder_done.wait_for(std::chrono::seconds(20)) == std::future_status::ready &&
                          other_done.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    if (!finished) {
        // The two threads hold each other's locks for good: nothing after
        // this test could run.
        std::fputs("deadlock between the file layer's lock and the archive tree\n", stderr);
        // Ends the process without running destructors or exit handlers, which could wait for the
        // same locks.
        std::_Exit(1);
    }
    EXPECT_TRUE(holder_done.get());
    EXPECT_TRUE(other_done.get());
}

}  // namespace

namespace {

TEST(PakArchive, PatternWidening) {
    char16_t buffer[TRANS_CODE::wide_buffer_size];
    const auto r = TRANS_CODE::ToWideBuffer(platform::codepage::utf8, "*.pak", buffer);
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(std::u16string(buffer), u"*.pak");
    // 600 characters are more than the fixed buffer takes, and the call has to report failure.
    const std::string too_long(600, 'x');
    EXPECT_FALSE(TRANS_CODE::ToWideBuffer(platform::codepage::utf8, too_long.c_str(), buffer).ok());
}

}  // namespace
