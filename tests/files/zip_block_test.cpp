/*
 * Checks a compressed block format at three levels: whole blocks in memory, the zlib stream object
 * beneath them, and files holding one block. A block is a twelve-byte header followed by deflate
 * data; the header has the magic, a version byte, the inflated size at offset 4 and the compressed
 * size at offset 8, both little-endian. Many tests build a good block, overwrite one header field
 * or data byte, and expect an empty result plus a particular log line. That line tells which stage
 * refused the block: the header check, the inflate run or the final size comparison.
 */
#include "files/zip_block.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "data_fixture.h"
#include "largest_allocation.h"
#include "log_lines.h"

namespace {

using bytes_t = std::vector<std::uint8_t>;

// Gives the same bytes on each run, because the seed is fixed. The compressible form repeats a
// twelve-character phrase; the other is noise that deflate can hardly shrink.
bytes_t sample(std::size_t n, bool compressible) {
    bytes_t data(n);
    std::mt19937 rng(7);
    for (std::size_t i = 0; i < n; ++i) data[i] = compressible ? static_cast<std::uint8_t>("battle data "[i % 12]) : static_cast<std::uint8_t>(rng());
    return data;
}

// Writes the low byte first, so 6000 (0x1770) is stored as 70 17 00 00. Four bytes must exist from
// the given offset.
void put32(bytes_t& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

TEST(ZipBlock, EmptyDataGivesAFourteenByteBlock) {
    const auto block = ByteToZip(-1, nullptr, 0);
    ASSERT_TRUE(block);
    // The inflated size is 0 and the compressed size 2: even empty data needs the bytes 03 00, a
    // final deflate block holding nothing but its end code.
    EXPECT_EQ(*block, (bytes_t{'Z', 'F', 1, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0x03, 0x00}));
    const auto back = ZipToByte(block->data(), block->size());
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->empty());
}

TEST(ZipBlock, RoundTripsAtEveryLevel) {
    for (const bool compressible : {true, false}) {
        const bytes_t data = sample(200000, compressible);
        // In zlib -1 is the default level, 0 stores without compressing, 1 is fastest and 9 packs
        // tightest. Noise also covers output that is no smaller than its input.
        for (const int level : {-1, 0, 1, 9}) {
            const auto block = ByteToZip(level, data.data(), data.size());
            ASSERT_TRUE(block) << level;
            std::uint32_t stated = 0;
            std::memcpy(&stated, block->data() + 8, 4);
            // The stated compressed size leaves out the header, and nothing follows the deflate
            // data.
            EXPECT_EQ(stated + 12u, block->size());
            const auto back = ZipToByte(block->data(), block->size());
            ASSERT_TRUE(back);
            EXPECT_EQ(*back, data);
        }
    }
}

// Zero in both size fields passes the header check, but inflate then has no input and never meets
// an end code, so zlib reports -5.
TEST(ZipBlock, HeaderOnlyBlockIsABufferError) {
    files_test::log_lines_t log;
    const bytes_t block = {'Z', 'F', 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_FALSE(ZipToByte(block.data(), block.size()));
    EXPECT_TRUE(log.has("ZipToByte:_CZip::flush: error. Buf error(-5)"));
}

TEST(ZipBlock, DamagedHeadersAreRefusedBeforeAllocating) {
    const bytes_t data = sample(1000, true);
    const bytes_t good = *ByteToZip(-1, data.data(), data.size());
    struct case_t {
        const char* what;
        std::size_t at;
        std::uint32_t value;
    } cases[] = {
        {"magic", 0, 0x0146575A},
        {"version", 2, 0x00000002},
        {"compressed size beyond the block", 8, static_cast<std::uint32_t>(good.size())},
        {"impossible inflated size", 4, 0xFFFFFFF0u},
    };
    for (const auto& c : cases) {
        files_test::log_lines_t log;
        bytes_t bad = good;
        // The version is a single byte. A four-byte write at offset 2 would also spoil the
        // inflated size that starts at offset 4, and the case would no longer test the version
        // alone.
        if (c.at == 2) {
            bad[2] = 2;
        } else {
            put32(bad, c.at, c.value);
        }
        EXPECT_FALSE(ZipToByte(bad.data(), bad.size())) << c.what;
        EXPECT_TRUE(log.has("ZipToByte:header: error.")) << c.what;
    }
    files_test::log_lines_t log;
    // Eleven bytes is one short of a header.
    EXPECT_FALSE(ZipToByte(good.data(), 11));
    EXPECT_FALSE(ZipToByte(nullptr, 0));
}

TEST(ZipBlock, StatedSizesThatDoNotMatchTheData) {
    const bytes_t data = sample(5000, true);
    bytes_t block = *ByteToZip(-1, data.data(), data.size());
    files_test::log_lines_t log;
    // Room for more than the data: the block is damaged, not a shorter save.
    bytes_t larger = block;
    put32(larger, 4, 6000);
    EXPECT_FALSE(ZipToByte(larger.data(), larger.size()));
    // The number logged is what the data really inflated to, not the 6000 claimed.
    EXPECT_TRUE(log.has("ZipToByte:size: error. 5000"));
    // Room for less: zlib reports it.
    bytes_t smaller = block;
    put32(smaller, 4, 4000);
    EXPECT_FALSE(ZipToByte(smaller.data(), smaller.size()));
    // Corrupt deflate data.
    bytes_t corrupt = block;
    corrupt[12] = 0x07;  // a final block of the reserved type
    EXPECT_FALSE(ZipToByte(corrupt.data(), corrupt.size()));
    // One log spans all three blocks. The smaller and the corrupt one must each add a line from
    // the inflate run, while the larger one fails later, at the size comparison.
    EXPECT_GE(log.count("ZipToByte:_CZip::flush: error."), 2u);
}

TEST(ZipBlock, ABlockClaimingAllDeflateAllowsCostsOnlyItsData) {
    const bytes_t data = sample(1 << 20, false);
    bytes_t block = *ByteToZip(-1, data.data(), data.size());
    std::uint32_t compressed = 0;
    std::memcpy(&compressed, block.data() + 8, 4);
    // The highest inflated size the header check accepts for this much data, so the refusal has to
    // come after inflating.
    put32(block, 4, static_cast<std::uint32_t>(compressed * orvik::zip::max_inflate_ratio));
    files_test::log_lines_t log;
    files_test::largest_allocation_t largest;
    EXPECT_FALSE(ZipToByte(block.data(), block.size()));
    // Memory must follow the real 1 MiB of output: no single allocation may pass 4 MiB, whatever
    // size the header claims.
    EXPECT_LE(largest.bytes(), 4 * data.size());
    EXPECT_TRUE(log.has("ZipToByte:size: error. 1048576"));
}

TEST(ZipBlock, ResultNames) {
    const std::pair<int, const char*> names[] = {{0, "Ok"},          {1, "Stream end"},   {2, "Need dict"},
                                                 {-1, "Errno"},      {-2, "Stream error"}, {-3, "Data error"},
                                                 {-4, "Mem error"},  {-5, "Buf error"},   {-6, "Version error"},
                                                 {-7, "Unknown error"}, {3, "Unknown ok"}};
    // Codes outside -6 to 2 fall back by sign, as -7 and 3 show.
    for (const auto& [code, name] : names) EXPECT_STREQ(ZipResultName(code), name) << code;
}

TEST(ZipStream, WriteReadFinishRoundTrip) {
    const bytes_t data = sample(100000, true);
    _CZip deflater(1000);
    ASSERT_EQ(deflater.begin_deflate(6), Z_OK);
    bytes_t packed;
    // A chunk size that does not divide the 4096-byte writes makes reads end at uneven places. The
    // last write is shorter: 100000 - 24 × 4096 = 1696 bytes.
    std::uint8_t chunk[777];
    for (std::size_t at = 0; at < data.size(); at += 4096) {
        ASSERT_GE(deflater.write(data.data() + at, std::min<std::size_t>(4096, data.size() - at)), 0);
        while (std::size_t n = deflater.read(chunk, sizeof chunk)) packed.insert(packed.end(), chunk, chunk + n);
    }
    // Deflate holds back output until it is finished, so the stream must be read once more
    // afterwards or the packed data loses its tail.
    EXPECT_EQ(deflater.finish(), Z_STREAM_END);
    while (std::size_t n = deflater.read(chunk, sizeof chunk)) packed.insert(packed.end(), chunk, chunk + n);
    EXPECT_EQ(deflater.total(), packed.size());

    _CZip inflater;
    ASSERT_EQ(inflater.begin_inflate(), Z_OK);
    bytes_t back;
    ASSERT_GE(inflater.write(packed.data(), packed.size()), 0);
    EXPECT_EQ(inflater.finish(), Z_STREAM_END);
    // After finish the whole output is waiting, so pending gives the exact size to read in one
    // call.
    back.resize(inflater.pending());
    EXPECT_EQ(inflater.read(back.data(), back.size()), data.size());
    EXPECT_EQ(back, data);
}

TEST(ZipStream, WriteWithoutAStreamFails) {
    _CZip zip;
    const std::uint8_t byte = 1;
    EXPECT_EQ(zip.write(&byte, 1), -1);
    EXPECT_STREQ(zip.message(), "Call deflate/inflate first.");
    // Unlike write, run without a stream reports Z_OK, so its result cannot reveal that the begin
    // call was left out.
    EXPECT_EQ(zip.run(Z_FINISH), Z_OK);
}

}  // namespace

namespace {

TEST(ZippedFile, SavesAndLoadsThroughTheFileLayer) {
    files_test::temp_folder_t folder;
    const bytes_t data = sample(300000, true);
    const std::u16string path = folder.game() + u"save\\save001.dat";
    ASSERT_EQ(SaveZippedFile(path, data.data(), data.size()), 1);
    const auto back = LoadZippedFile(path);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, data);
    // Under 30000 bytes on disk for 300000 in memory shows that the file holds the packed form.
    EXPECT_LT(std::filesystem::file_size(folder.path() / "save" / "save001.dat"), data.size() / 10);
}

TEST(ZippedFile, ShortOrMissingFilesGiveNothing) {
    files_test::temp_folder_t folder;
    files_test::log_lines_t log;
    folder.write("eleven.dat", "ZF\x01\x00\x00\x00\x00\x00\x00\x00\x00");
    EXPECT_FALSE(LoadZippedFile(folder.game() + u"eleven.dat"));
    // A file too short for a header is refused silently. This has to be checked before the later
    // loads, as the last one does add a line.
    EXPECT_TRUE(log.lines().empty());
    EXPECT_FALSE(LoadZippedFile(folder.game() + u"missing.dat"));
    // A file that is not a block is refused with the block's line.
    folder.write("text.dat", "this is not a zipped file");
    EXPECT_FALSE(LoadZippedFile(folder.game() + u"text.dat"));
    EXPECT_TRUE(log.has("ZipToByte:header: error."));
}

TEST(ZippedFile, AFailedSaveIsLogged) {
    files_test::temp_folder_t folder;
    files_test::log_lines_t log;
    // A plain file takes the name that the save path needs as a folder, so the write cannot
    // succeed.
    folder.write("blocker", "a file where a folder should be");
    const std::uint8_t byte = 1;
    EXPECT_EQ(SaveZippedFile(folder.game() + u"blocker\\save.dat", &byte, 1), 0);
    EXPECT_TRUE(log.has("SaveZippedFile:SaveFile: error. --"));
}

}  // namespace
