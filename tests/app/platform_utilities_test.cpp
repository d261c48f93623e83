/*
 * Checks platform helpers against fixed expected values: a checksum, font and DPI scaling, a
 * memory stream, polled timers, registry value sizes, secret protection, a key table and face name
 * hashing. Most tests hand a small input straight to a helper and compare its answer. The timer
 * test is the one that depends on elapsed time, and its callbacks arrive through an explicit
 * dispatch call. Tests that touch the registry or the environment hold scoped objects for as long
 * as they run, and the secret test also works in a temporary directory of its own.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "app/platform_helpers.h"
#include "app/platform_utilities.h"
#include "app/registry_settings.h"
#include "app/settings.h"
#include "log_fixture.h"
#include "platform/registry.h"
#include "platform/registry_test_support.h"
#include "platform/secret_test_support.h"

namespace fs = std::filesystem;
namespace hr = platform::hr;

TEST(Crc32, Table) {
    std::array<std::byte, 128> block{};
    EXPECT_EQ(Crc32Update(block), 0xC2A8FA9Du);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::byte>(i);
    EXPECT_EQ(Crc32Update(block), 0x24650D57u);
    block.fill(std::byte{0xFF});
    EXPECT_EQ(Crc32Update(block), 0x652D544Cu);
    // Zero bytes inside change nothing about the length covered.
    block.fill(std::byte{'a'});
    // The two blocks compared below differ only in byte 127. A checksum that stopped at the zero
    // in byte 3 would give the same value for both.
    block[3] = std::byte{0};
    const auto with_zero = Crc32Update(block);
    block[127] = std::byte{'b'};
    EXPECT_NE(Crc32Update(block), with_zero) << "the last byte counts";
}

TEST(FontHeights, PointSizes) {
    // The height is the point size times 96/72, negated: 9 gives 12 and 10.5 gives 14. In a
    // Windows logical font a negative height means the character height, not the cell height.
    EXPECT_EQ(PointSizeToLogFontHeight(9), -12);
    EXPECT_EQ(PointSizeToLogFontHeight(10.5), -14);
    EXPECT_EQ(PointSizeToLogFontHeight(8.625), -12) << "11.5 rounds away from zero";
    EXPECT_EQ(PointSizeToLogFontHeight(0), 0);
}

TEST(Dpi, WithoutADisplayAnswerIs96) {
    const auto dpi = GetWindowDpi(57);  // no such display
    EXPECT_EQ(dpi.x, 96);
    EXPECT_EQ(dpi.y, 96);
    const auto scale = GetWindowMonitorDpi(57);
    // The monitor variant answers with a factor relative to 96, so the fallback DPI becomes 1.0.
    EXPECT_FLOAT_EQ(scale.x, 1.0f);
}

TEST(MemoryStream, ReadSeekAndRefusals) {
    std::vector<std::byte> block(10);
    for (std::size_t i = 0; i < 10; ++i) block[i] = static_cast<std::byte>(i);
    auto stream = CreateMemoryStream(block);
    ASSERT_TRUE(stream);
    EXPECT_TRUE(block.empty()) << "the stream took the block";
    std::uint64_t pos = 0;
    // From position 8 of 10 a request for 5 bytes finds only 2. The short read still succeeds, so
    // callers have to look at the count.
    ASSERT_EQ(stream->Seek(8, ReadOnlyMemoryStream::origin_t::set, &pos), hr::s_ok);
    EXPECT_EQ(pos, 8u);
    std::byte out[5]{};
    std::uint32_t read = 0;
    EXPECT_EQ(stream->Read(out, 5, &read), hr::s_ok);
    EXPECT_EQ(read, 2u);
    EXPECT_EQ(out[0], std::byte{8});
    // Position 10, just past the last byte, is valid, but 11 is not. A refused seek leaves the
    // position where the read had put it.
    EXPECT_EQ(stream->Seek(11, ReadOnlyMemoryStream::origin_t::set, &pos), stg::e_invalidfunction);
    EXPECT_EQ(stream->position(), 10u);
    // Counted from the end, this would be 10 - 11 = -1.
    EXPECT_EQ(stream->Seek(-11, ReadOnlyMemoryStream::origin_t::end, &pos), stg::e_invalidfunction) << "below zero";
    // 10 - 4 = 6 comes out only if both refused seeks left the position at 10.
    EXPECT_EQ(stream->Seek(-4, ReadOnlyMemoryStream::origin_t::current, &pos), hr::s_ok);
    EXPECT_EQ(pos, 6u);
    EXPECT_EQ(stream->Read(nullptr, 1, &read), stg::e_invalidpointer);
    EXPECT_EQ(stream->Write(out, 1, nullptr), stg::e_accessdenied);
    EXPECT_EQ(stream->SetSize(1), stg::e_accessdenied);
    EXPECT_EQ(stream->Revert(), stg::e_reverted);
    std::uint64_t size = 0;
    EXPECT_EQ(stream->Stat(&size), hr::s_ok);
    EXPECT_EQ(size, 10u);
    std::vector<std::byte> none;
    // An empty block yields no stream at all, so callers must be ready for null.
    EXPECT_EQ(CreateMemoryStream(none), nullptr);
}

namespace {

int ticks = 0;
void count_tick(std::uint32_t, void* context) { ++*static_cast<int*>(context); }

}  // namespace

TEST(CallbackTimers, CallFromTheDispatcherUntilKilled) {
    // Cleared first, so that the code checked below can only come from the refused call.
    platform::err::set_last_error(0);
    EXPECT_EQ(SetCallbackTimer(nullptr, nullptr), 0u);
    EXPECT_EQ(platform::err::last_error(), platform::err::invalid_parameter);
    ticks = 0;
    // The context pointer carries the counter to the callback, so it must stay valid until the
    // timer is killed.
    const auto id = SetCallbackTimer(count_tick, &ticks);
    ASSERT_NE(id, 0u);
    DispatchCallbackTimers();
    EXPECT_EQ(ticks, 0) << "not due before 10 ms";
    const double start = GetTimeSeconds();
    // Waiting alone runs no callback: the tick is counted in the dispatch that follows. 15 ms
    // leaves a margin over the 10 ms period.
    while (GetTimeSeconds() - start < 0.015) {
    }
    DispatchCallbackTimers();
    EXPECT_EQ(ticks, 1);
    EXPECT_TRUE(KillCallbackTimer(id));
    // Measured from the same start, this ends about 15 ms after the first wait did, long enough
    // for a timer that was still alive to fall due again.
    while (GetTimeSeconds() - start < 0.030) {
    }
    DispatchCallbackTimers();
    EXPECT_EQ(ticks, 1);
    // An id is good for one kill; the second finds nothing.
    EXPECT_FALSE(KillCallbackTimer(id));
}

TEST(RegistryValueSizes, Table) {
    using platform::registry::value_type_t;
    const char sz[] = "abc\0zz";
    const char multi[] = "ab\0cd\0\0zz";
    auto bytes = [](const char* p, std::size_t n) { return std::span<const std::byte>(reinterpret_cast<const std::byte*>(p), n); };
    // The array holds 7 bytes with the compiler's own terminator, but the value ends at the first
    // zero: three letters and the zero make 4.
    EXPECT_EQ(RegistryValueSize(value_type_t::sz, bytes(sz, sizeof sz)), 4u);
    EXPECT_EQ(RegistryValueSize(value_type_t::expand_sz, bytes(sz, sizeof sz)), 4u);
    // Here 2 + 1 + 2 + 1 + 1 = 7: a single zero only separates strings, and the second zero in a
    // row closes the list.
    EXPECT_EQ(RegistryValueSize(value_type_t::multi_sz, bytes(multi, sizeof multi)), 7u) << "the first pair of zero bytes";
    // Fixed-width types get their size from the type alone, so empty data will do.
    EXPECT_EQ(RegistryValueSize(value_type_t::dword, {}), 4u);
    EXPECT_EQ(RegistryValueSize(value_type_t::dword_big_endian, {}), 4u);
    EXPECT_EQ(RegistryValueSize(value_type_t::qword, {}), 8u);
    // Binary data has no terminator to look for, so its length can't be worked out and the answer
    // is 0.
    EXPECT_EQ(RegistryValueSize(value_type_t::binary, bytes(sz, 3)), 0u);
    EXPECT_EQ(RegistryValueSize(value_type_t::sz, bytes("abc", 3)), 3u) << "never past the data";
}

// Gives each process its own directory, named by process id, so that test processes running side
// by side don't delete each other's files. The registry member lives as long as the fixture, so
// its directory can still be searched at the end of a test.
class DataProtection : public LogCapture {
protected:
    void SetUp() override {
        LogCapture::SetUp();
        root_ = fs::temp_directory_path() / ("h7_protect_" + std::to_string(::getpid()));
        // A killed run may have left a directory under the same process id, and old files would
        // upset the search for the token.
        fs::remove_all(root_);
        fs::create_directories(root_ / "run");
    }
    void TearDown() override {
        fs::remove_all(root_);
        LogCapture::TearDown();
    }
    fs::path root_;
    scoped_registry_t registry_{"protect"};
};

TEST_F(DataProtection, WithoutSecretServiceNothingIsStoredAnywhere) {
    scoped_env_t bus("DBUS_SESSION_BUS_ADDRESS", nullptr);
    // This directory was just created and is empty, so no session bus socket can be found there
    // either.
    scoped_env_t runtime("XDG_RUNTIME_DIR", (root_ / "run").c_str());
    scoped_env_t home("HOME", root_.c_str());
    const std::string token = "rt-0123456789-secret";
    const auto result = ProtectData({reinterpret_cast<const std::byte*>(token.data()), token.size()});
    EXPECT_TRUE(hr::failed(result.result));
    EXPECT_EQ(result.result, hr::from_win32(error_service_not_active));
    EXPECT_TRUE(result.block.empty());
    // The caller records the failure as the settings code would.
    ASSERT_TRUE(RegWriteDword(section_main, u"ProbeValue", 1));
    // The clear token is looked for wherever a fallback might have put it: the home and runtime
    // tree, the registry files, the log file and the debug output.
    EXPECT_FALSE(any_file_holds(root_, token));
    EXPECT_FALSE(any_file_holds(registry_.dir(), token));
    EXPECT_FALSE(any_file_holds(file_, token)) << "nor in the log";
    EXPECT_EQ(platform::text::utf16_to_utf8(debug_).find(token), std::string::npos);

    // Malformed input is refused before the service is needed, hence a different code from the one
    // above.
    EXPECT_EQ(ProtectData({}).result, hr::e_invalidarg);
    const std::string bad = "not a reference";
    EXPECT_EQ(UnprotectData({reinterpret_cast<const std::byte*>(bad.data()), bad.size()}).result, hr::e_invalidarg);
    // A well-formed reference, the prefix and 32 hex digits, passes the format check and so gets
    // as far as the unavailable service.
    const std::string reference = "halvorine-secret:0123456789abcdef0123456789abcdef";
    const auto back = UnprotectData({reinterpret_cast<const std::byte*>(reference.data()), reference.size()});
    EXPECT_EQ(back.result, hr::from_win32(error_service_not_active));
    EXPECT_TRUE(back.block.empty());
}

TEST(KeyCustom, DefaultUntilStoredThenTheStoredTable) {
    scoped_registry_t registry("keycustom");
    EXPECT_EQ(GetKeyCustomSetting(3), 0u);
    std::array<std::uint32_t, 12> keys{};
    // Entry i holds 0x41 + i, so index 3 reads 0x44 and index 11 reads 0x4C. Index 12 lies past
    // the table and gives 0.
    for (std::uint32_t i = 0; i < 12; ++i) keys[i] = 0x41 + i;
    ASSERT_TRUE(RegWriteValue(section_custom, u"KeyCustom", platform::registry::value_type_t::binary, std::as_bytes(std::span(keys))));
    EXPECT_EQ(GetKeyCustomSetting(3), 0x44u) << "tried again after the first miss";
    EXPECT_EQ(GetKeyCustomSetting(11), 0x4Cu);
    EXPECT_EQ(GetKeyCustomSetting(12), 0u);
}

TEST(FaceNames, Fnv1aOverUtf16AndDistinctNames) {
    const fnv1a_u16_hash_t hash;
    // With no input the hash is the 32-bit FNV offset basis itself.
    EXPECT_EQ(hash(u""), 0x811C9DC5u);
    // Each UTF-16 unit goes in as two bytes, low byte first: 0x61, then 0x00. Hashing 0x61 alone
    // would give 0xE40C292C.
    EXPECT_EQ(hash(u"a"), 0x2B24D044u);
    EXPECT_EQ(hash(u"MS Gothic"), 0xDF90F1C5u);
    const std::u16string names[] = {u"Mono A", u"Mono B", u"Mono A"};
    const auto set = MakeFaceNameSet(names);
    EXPECT_EQ(set.size(), 2u);
    EXPECT_TRUE(set.count(u"Mono B"));
    EXPECT_FALSE(set.count(u"mono b")) << "compared by content";
    EXPECT_EQ(set.max_load_factor(), 1.0f);
}
