// Damaged save slots: a slot written through the program's own save path,
// then damaged in many ways, is either refused with the running game left
// as it was, or loads with its party, money and page as they were saved.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "battle_data/record_fixture.h"
#include "common/service_fakes.h"
#include "data/money_and_difficulty.h"
#include "data/party.h"
#include "data/unit.h"
#include "data/unit_capture.h"
#include "data/unit_registry.h"
#include "files/binvalue.h"
#include "files/binvalue_json.h"
#include "files/bt_config.h"
#include "files/zip_block.h"
#include "olib/unit_model_services.h"
#include "platform/path.h"
#include "script/save_slots.h"
#include "script/script_host.h"
#include "script/script_vars.h"

namespace {

using namespace orvik::Data;
using battle_data_test::record_fixture_t;
using battle_data_test::zero_record;
using nlohmann::json;
namespace fs = std::filesystem;

constexpr gameid::RACE_ID human_a = 1;
constexpr gameid::RACE_ID valet_race = 20;
constexpr gameid::RACE_ID other_race = 21;
constexpr std::uint32_t valet_1 = 0x35000001;
constexpr std::uint32_t valet_2 = 0x35000002;
constexpr std::uint32_t valet_3 = 0x35000003;
constexpr gameid::ITEM_ID potion = 0x11000001;
constexpr std::int32_t saved_money = 80;
constexpr std::uint32_t saved_page = 5;
constexpr std::int32_t slot = 3;

constexpr auto race = battle_data_test::race_record;

std::vector<std::uint8_t> units_now() {
    std::vector<std::uint8_t> out;
    write_unit_tree(out);
    return out;
}

void put_units(const json& tree) {
    const std::vector<std::uint8_t> bytes = orvik::binvalue::json_to_document(tree);
    ASSERT_TRUE(read_unit_tree(bytes.data(), bytes.data() + bytes.size()));
}

json valet_body(const char* name, std::int32_t level) {
    return json::array({name, 16777250 + level, json::array({potion}), json::array({level, level, 9, 10 * level}),
                        json::array({1, 2, 3, 4}), json::array({0, 1, 0, 0}), json::array({0, -32768, 32767, 1.0}),
                        0x28400002, 123456789});
}

// The slot's game: two valets in the party and one outside it, some money.
json saved_game() {
    return json::object({
        {"g", json::array({saved_money, valet_3, 16777300, json::array({potion}), json::array({4}), 1})},
        {"v", json::array({valet_1, valet_race, valet_body("Pip", 3), valet_2, other_race, valet_body("", 2), valet_3,
                           valet_race, valet_body("Moss", 1)})},
        {"p", json::array({valet_2, valet_1})},
        {"o", json::array({3})},
        {"h", json::array({human_a, json::array({json::array(), json::array({3, 3, 9, 35})})})},
    });
}

// The game running when the damaged copies are loaded.
json running_game() {
    return json::object({
        {"g", json::array({7, valet_3, 16777400, json::array(), json::array(), 0})},
        {"v", json::array({valet_3, other_race, valet_body("Run", 4)})},
        {"p", json::array({valet_3})},
        {"o", json::array()},
        {"h", json::array()},
    });
}

struct replay_t : null_load_replay_service_t {
    int resets = 0;
    ReplayRecord replay_record() override { return {saved_page, {{1, 2}, {3, 4}}}; }
    void reset_runtime() override { ++resets; }
    void restore_after_load() override {}
    void set_input_baseline() override {}
    void start_replay(const ReplayRecord&) override {}
    bool replay_running() override { return false; }
};

struct catalogue_t : null_slot_catalogue_service_t {
    void ensure_loaded() override {}
    bool slot_used(std::int32_t) override { return false; }
    void update_entry(std::int32_t, const SaveHeader&) override {}
    void delete_thumbnail(std::int32_t) override {}
    void queue_thumbnail(std::int32_t) override {}
    void write_thumbnail(std::int32_t) override {}
};

std::vector<std::uint8_t> file_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
void put_file(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Bytes [first, last) of some content.
struct span_t {
    std::size_t first = 0, last = 0;
};
using spans_t = std::vector<span_t>;
bool meets(const spans_t& touched, const span_t& bytes) {
    return std::any_of(touched.begin(), touched.end(),
                       [&](const span_t& t) { return t.first < bytes.last && bytes.first < t.last; });
}

// A damaged copy of some bytes: bits flipped, cut short, a run overwritten,
// or a byte moved up or down by a little (a size or a count changed, where
// `fields` names one). `touched` lists the bytes that differ.
std::vector<std::uint8_t> damaged(std::vector<std::uint8_t> bytes, std::mt19937& rng,
                                  const std::vector<std::size_t>& fields, spans_t& touched) {
    const auto at = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
    const auto touch = [&](std::size_t first, std::size_t last) { touched.push_back({first, last}); };
    touched.clear();
    switch (at(4)) {
        case 0:
            for (std::size_t i = 0, n = 1 + at(3); i < n; ++i) {
                const std::size_t byte = at(bytes.size());
                bytes[byte] ^= static_cast<std::uint8_t>(1u << at(8));
                touch(byte, byte + 1);
            }
            break;
        case 1: {
            const std::size_t size = at(bytes.size());
            touch(size, bytes.size());
            bytes.resize(size);
            break;
        }
        case 2: {
            const std::size_t from = at(bytes.size());
            const std::size_t n = std::min(bytes.size() - from, 1 + at(16));
            for (std::size_t i = 0; i < n; ++i) bytes[from + i] = static_cast<std::uint8_t>(rng());
            touch(from, from + n);
            break;
        }
        default: {
            const std::size_t field = fields.empty() || at(2) == 0 ? at(bytes.size()) : fields[at(fields.size())];
            const int delta[] = {-8, -1, 1, 8};
            bytes[field] = static_cast<std::uint8_t>(bytes[field] + delta[at(4)]);
            touch(field, field + 1);
            break;
        }
    }
    return bytes;
}

class SaveDamageTest : public ::testing::Test {
protected:
    SaveDamageTest() {
        f.put("btRace", std::vector {race(human_a, 0x01), race(valet_race, 0x04), race(other_race, 0x04)});
        f.reload(orvik::Info::race_table());
        f.put_levels({0, 0, 10, 30, 60, 100});
        f.config(R"({"0": {"1": 100, "62": 3}})");
        f.reload(orvik::btConfig::table());
        file_roots_t roots = DefaultFileNameRoots();
        roots.program = f.folder.path();
        roots.saved_games = saves.path();
        roots.documents = saves.path();
        SetFileNameRoots(roots);
        InstallUnitModelService();
        replay = &test_services::install_fake<replay_t>(LoadReplayService);
        test_services::install_fake<catalogue_t>(SlotCatalogueService);
        ResetSaveSlots();
        ClearScriptLocalVars();
        reset_units();
    }
    ~SaveDamageTest() override {
        DestroyScriptHost();
        ResetSaveSlots();
        ClearScriptLocalVars();
        reset_units();
        test_services::uninstall_all_services();
    }

    // The running game, as the load must leave it when it refuses a slot.
    struct running_t {
        std::vector<std::uint8_t> units, image;
        std::int32_t live = 0, last_loaded = 0;
        bool operator==(const running_t&) const = default;
    };
    running_t running() const {
        return {units_now(), SerializeSaveImage(CurrentSaveImage()), GetScriptVar("live"), LastLoadedSlot()};
    }
    void start_running_game() {
        put_units(running_game());
        SetScriptVar("live", 11);
        CurrentSaveImage().header.set_title(u"running");
    }

    record_fixture_t f;
    files_test::temp_folder_t saves;
    replay_t* replay = nullptr;
};

}  // namespace

TEST_F(SaveDamageTest, EveryDamagedCopyIsRefusedOrLoadsWithItsPartyMoneyAndPage) {
    // The slot as a save point and the save command write it.
    put_units(saved_game());
    const party_t saved_party = party();
    ASSERT_EQ(saved_party, (party_t {valet_2, valet_1}));
    ASSERT_EQ(money(), saved_money);
    SetScriptVar("story", 42);
    ASSERT_EQ(CaptureSavePoint(u"saved", "resume", false), save_result::saved);
    ASSERT_EQ(SaveGameData(save_command_first + slot, true), save_result::saved);
    const fs::path file = platform::path::to_native(SlotFileName(slot));
    const std::vector<std::uint8_t> original_file = file_bytes(file);
    const std::vector<std::uint8_t> original = SerializeSaveImage(CurrentSaveImage());

    // The slot as written loads whole.
    start_running_game();
    ASSERT_EQ(LoadGameData(load_command_first + slot), load_result::loaded);
    ASSERT_EQ(party(), saved_party);
    ASSERT_EQ(money(), saved_money);

    // The size and count words of the content: the total size, the body's
    // length, the variable block's size, the replay block's length and its
    // count of choices.
    const std::size_t body = read_u32(original.data() + save_header_size);
    const std::size_t replay_at = save_header_size + 4 + body;
    const std::vector<std::size_t> fields = {0, save_header_size, save_header_size + 4 + 8, replay_at, replay_at + 4 + 8};
    // The format carries no checksum: damage to the bytes of the stored
    // page number or of the money item can load with another value there.
    const span_t page_word {replay_at + 4 + 4, replay_at + 4 + 8};
    const std::size_t units_at = save_header_size + 4 + ScrBlockSize(CurrentSaveImage().body);
    const std::uint8_t* const units_begin = original.data() + units_at;
    const std::uint8_t* pos = units_begin;
    const orvik::binvalue::value_t tree = orvik::binvalue::parse(pos, original.data() + save_header_size + 4 + body);
    const orvik::binvalue::value_t& money_item = (*tree.member("g").array())[0];
    ASSERT_EQ(money_item.to_int32().value, saved_money);
    const std::size_t money_at = static_cast<std::size_t>(money_item.item() - original.data());
    const span_t money_bytes {money_at, money_at + 1 + orvik::binvalue::class_bytes(orvik::binvalue::class_of(*money_item.item()))};

    std::mt19937 rng(20240611);
    int refused = 0, loaded = 0;
    for (int copy = 0; copy < 200; ++copy) {
        // Most copies are damaged in the content and zipped again, the rest
        // in the file's compressed bytes.
        spans_t touched;
        const bool in_content = copy % 4 != 3;
        if (in_content) {
            const std::vector<std::uint8_t> content = damaged(original, rng, fields, touched);
            const auto zipped = ByteToZip(-1, content.data(), content.size());
            ASSERT_TRUE(zipped);
            put_file(file, *zipped);
        } else {
            put_file(file, damaged(original_file, rng, {}, touched));
        }
        start_running_game();
        const running_t before = running();
        const int resets = replay->resets;
        const std::int32_t result = LoadGameData(load_command_first + slot);
        if (result != load_result::loaded) {
            ++refused;
            // Refused before the reset: the game the player had goes on.
            EXPECT_EQ(result, load_result::bad_file) << "copy " << copy;
            EXPECT_EQ(replay->resets, resets) << "copy " << copy << " reset the running game";
            EXPECT_TRUE(running() == before) << "copy " << copy << " changed the running game";
            continue;
        }
        ++loaded;
        EXPECT_EQ(party(), saved_party) << "copy " << copy;
        for (const std::uint32_t member : saved_party) {
            const std::shared_ptr<valet_t> valet = find_valet(static_cast<gameid::UNIT_ID>(member));
            ASSERT_NE(valet, nullptr) << "copy " << copy;
            EXPECT_EQ(valet->race, member == valet_2 ? other_race : valet_race) << "copy " << copy;
        }
        if (!(in_content && meets(touched, money_bytes))) EXPECT_EQ(money(), saved_money) << "copy " << copy;
        ReplayRecord record;
        EXPECT_TRUE(ParseReplayBlock(CurrentSaveImage().replay, record)) << "copy " << copy;
        if (!(in_content && meets(touched, page_word))) EXPECT_EQ(record.page_count, saved_page) << "copy " << copy;
    }
    RecordProperty("refused", refused);
    RecordProperty("loaded", loaded);
    // The damage reaches both outcomes, or the test would show nothing.
    EXPECT_GT(refused, 0);
    EXPECT_GT(loaded, 0);
}
