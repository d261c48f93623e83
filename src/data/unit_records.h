// What a unit is, apart from any one unit: its race, the skills it masters,
// how it is drawn, how experience turns into levels, the names a valet may
// be given and the difficulty settings. Six record tables, each read once on
// first use; the records are used in place in the table's block and stay
// valid for the rest of the run. Layouts are exactly the files' (packed,
// little-endian); fields not interpreted here are carried as "unassigned".
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/game_ids.h"
#include "files/bt_config.h"
#include "files/fld_table.h"
#include "olib/shared_string.h"

namespace orvik::Info {

// -2 "veryeasy", -1 "easy", 0 "normal", 1 "hard".
using DIFFICULTY_ID = std::int32_t;

#pragma pack(push, 1)

// "btRace": a unit kind.
struct raceinf_t {
    gameid::RACE_ID id;
    std::uint32_t unassigned_4;
    std::int32_t element;        // 1 to 5; any other value is none
    std::int32_t valet_value;    // a valet's worth, before tuning value 60
    std::int32_t base_value_74;  // added to the unit's efficacy-74 passive values
    std::int8_t move_land;
    std::int8_t move_water;
    std::int16_t jump;  // doubled at load
    float param_base[4];
    float param_growth[4];
    float param_add[4];
    float param_mul[4];
    std::int32_t order;  // the record's position in the file, from 1: the races' order in unit lists
    std::uint8_t flags;
    std::uint8_t flags2;
    std::uint8_t unassigned_94[2];

    static gameid::RACE_ID get_key(const raceinf_t& r) { return r.id; }

    // Numbers the records in file order and doubles each jump height. The
    // doubling stays a 16-bit store, as the file format has it.
    struct order_t {
        void operator()(raceinf_t* first, raceinf_t* last) const;
    };
};
static_assert(sizeof(raceinf_t) == 96);
static_assert(offsetof(raceinf_t, element) == 8 && offsetof(raceinf_t, valet_value) == 12);
static_assert(offsetof(raceinf_t, base_value_74) == 16 && offsetof(raceinf_t, move_land) == 20);
static_assert(offsetof(raceinf_t, move_water) == 21 && offsetof(raceinf_t, jump) == 22);
static_assert(offsetof(raceinf_t, param_base) == 24 && offsetof(raceinf_t, param_growth) == 40);
static_assert(offsetof(raceinf_t, param_add) == 56 && offsetof(raceinf_t, param_mul) == 72);
static_assert(offsetof(raceinf_t, order) == 88 && offsetof(raceinf_t, flags) == 92);
static_assert(offsetof(raceinf_t, flags2) == 93);

// raceinf_t::flags.
inline constexpr std::uint8_t race_equips_class_20 = 0x01;  // may equip items of restriction class 0x20
inline constexpr std::uint8_t race_equips_class_40 = 0x02;  // may equip items of restriction class 0x40
inline constexpr std::uint8_t race_human = race_equips_class_20 | race_equips_class_40;  // either: a playable character
inline constexpr std::uint8_t race_valet = 0x0C;  // may become a valet
inline constexpr std::uint8_t race_boss = 0x20;
// raceinf_t::flags2: a valet of this race is unusable without its actor's file.
inline constexpr std::uint8_t race_needs_actor_file = 0x02;

namespace Master {

// One skill a race can master: usable from min_level (inclusive) up to
// level_limit (exclusive); skill 0 is an empty entry.
struct master_skill_t {
    gameid::SKILL_ID skill;
    std::int16_t min_level;
    std::int16_t level_limit;
    std::int32_t rate;  // percent
};
static_assert(sizeof(master_skill_t) == 12);

// "btMaster": the skills of a race.
struct masterinf_t {
    gameid::RACE_ID id;
    gameid::SKILL_ID default_skill;  // used only when default_rate is above 0
    std::uint32_t unassigned_8;
    float default_rate;  // percent
    master_skill_t skills[9];
    std::uint32_t own_passive;   // passive owner key
    std::uint32_t rare_passive;  // passive owner key, given to a new valet by chance
    std::uint8_t flags;
    std::uint8_t unassigned_133[3];

    static gameid::RACE_ID get_key(const masterinf_t& r) { return r.id; }
};
static_assert(sizeof(masterinf_t) == 136);
static_assert(offsetof(masterinf_t, default_skill) == 4 && offsetof(masterinf_t, default_rate) == 12);
static_assert(offsetof(masterinf_t, skills) == 16 && offsetof(masterinf_t, own_passive) == 124);
static_assert(offsetof(masterinf_t, rare_passive) == 128 && offsetof(masterinf_t, flags) == 132);

// masterinf_t::flags: the skills come from the unit's efficacy-49/50 passives when it has any.
inline constexpr std::uint8_t master_skills_from_passives = 0x01;

}  // namespace Master

// "btActor": how the units of a race are drawn.
struct actorinf_t {
    std::int32_t id;    // a race id
    std::int32_t kind;  // 'S'/'s' sprite, 'A'/'a' articulated, 'M'/'m' model; lower case the alternate variant
    char sprite[36];    // UTF-8, and may fill the field without a terminator
    float height;
    float size;
    float scale;
    // The shadow size of the unit's puppet: with size and scale it sizes the
    // blob under the unit; 0 casts none.
    float shadow;
    // Where the unit preview shows the race's sprite: (scale, x, y) for
    // every mode, for mode 2, and for modes 4, 8 and 32; a value that is
    // not a number stands for the first triple's.
    float preview[3];
    float preview_mode_2[3];
    float preview_side[3];
    std::uint8_t unassigned_96[4];
    std::uint8_t flags;
    std::uint8_t unassigned_101[3];

    static std::int32_t get_key(const actorinf_t& r) { return r.id; }

    // The file name as stored, never read past its field.
    std::string_view sprite_name() const;
    // The file name the model check looks for: a numbered name formatted
    // with 0 by the checked formatter; a name that does not format with one
    // number is taken as it stands.
    std::string model_name() const;
    // Sprite mode of the presentation's sprite loader: 1 or 2.
    std::int32_t sprite_mode() const { return (flags & 0x01) ? 1 : 2; }
    float drawing_scale() const { return scale * size; }
};
static_assert(sizeof(actorinf_t) == 104);
static_assert(offsetof(actorinf_t, kind) == 4 && offsetof(actorinf_t, sprite) == 8);
static_assert(offsetof(actorinf_t, height) == 44 && offsetof(actorinf_t, size) == 48);
static_assert(offsetof(actorinf_t, scale) == 52 && offsetof(actorinf_t, shadow) == 56);
static_assert(offsetof(actorinf_t, preview) == 60 && offsetof(actorinf_t, preview_mode_2) == 72);
static_assert(offsetof(actorinf_t, preview_side) == 84 && offsetof(actorinf_t, flags) == 100);

// actorinf_t::flags: sprite is a numbered name.
inline constexpr std::uint8_t actor_numbered_name = 0x02 | 0x04;

// "btLevel": the record at index n describes level n.
struct levelinf_t {
    std::int32_t experience;  // total experience at which the level begins
    std::uint32_t unassigned_4;
    std::uint32_t unassigned_8;
    std::int16_t unassigned_12;
    std::int16_t reward;  // money value of a defeated enemy of this level
};
static_assert(sizeof(levelinf_t) == 16);
static_assert(offsetof(levelinf_t, reward) == 14);

// "btName": a name the rename screen offers, in table order.
struct nameinf_t {
    char16_t name[32];  // terminated inside the record

    // The name, never read past the record.
    std::u16string_view text() const;
};
static_assert(sizeof(nameinf_t) == 64);

// "btDifficulty", sorted by key.
struct difficultyinf_t {
    DIFFICULTY_ID id;
    std::uint32_t unassigned_4;  // read by the battle set-up
    float damage_percent;        // extra damage taken by player-side units
    float drop_bonus_percent;     // raises the drop chances, in percent
    float life_restore_percent;
    float second_restore_percent;
    std::uint32_t flags;

    struct fld_less {
        bool operator()(const difficultyinf_t& a, const difficultyinf_t& b) const { return a.id < b.id; }
    };
};
static_assert(sizeof(difficultyinf_t) == 28);
static_assert(offsetof(difficultyinf_t, damage_percent) == 8 && offsetof(difficultyinf_t, life_restore_percent) == 16);
static_assert(offsetof(difficultyinf_t, second_restore_percent) == 20 && offsetof(difficultyinf_t, flags) == 24);

#pragma pack(pop)

using race_table_t = hash_fld_t<raceinf_t, gameid::RACE_ID, &raceinf_t::get_key, fld_detail::no_operate, raceinf_t::order_t>;
using master_table_t = hash_fld_t<Master::masterinf_t, gameid::RACE_ID, &Master::masterinf_t::get_key>;
using actor_table_t = hash_fld_t<actorinf_t, std::int32_t, &actorinf_t::get_key>;
using difficulty_table_t = fld_t<difficultyinf_t, difficultyinf_t::fld_less>;
using name_table_t = fld_t<nameinf_t>;

// "btLevel" with the level arithmetic. Levels outside the table get records
// of their own, made on first request and kept, so that the pointers handed
// out stay valid. Main thread only, like the rest of the battle data.
class level_table_t : public fld_t<levelinf_t> {
public:
    explicit level_table_t(std::u16string name = u"btLevel", btConfig::table_t& config = btConfig::table());

    // The caches belong to the records they were made from.
    void load() override;
    void release() override;

    // The record of any level; never null. Beyond the table each further
    // level costs exactly 1 more experience.
    const levelinf_t* find(std::int32_t level);
    // The highest level: kind 0 is capped by tuning value 9, any other kind
    // by tuning value 10. Computed once per kind.
    std::int32_t max_level(std::int32_t kind);
    // The level a total reaches, clamped to the 32-bit range.
    std::int32_t level_of_experience(std::int64_t experience);

private:
    void forget();

    btConfig::table_t& config_;
    std::map<std::int32_t, std::unique_ptr<levelinf_t>> extrapolated_;
    std::optional<std::int32_t> max_level_[2];
};

// The process's tables.
race_table_t& race_table();
master_table_t& master_table();
actor_table_t& actor_table();
level_table_t& level_table();
difficulty_table_t& difficulty_table();
name_table_t& name_table();

const raceinf_t* find_raceinf(gameid::RACE_ID id);
// The race, or the default race (no element, one step on land, zero
// parameters, no flags, sorting after every real race); never null.
const raceinf_t* get_raceinf(gameid::RACE_ID id);
const raceinf_t& default_raceinf();

namespace Master {
const masterinf_t* find_masterinf(gameid::RACE_ID id);
}  // namespace Master
using Master::find_masterinf;

const actorinf_t* find_actorinf(std::int32_t id);
// The actor, or the default actor ("unit\ch001" as a sprite, drawn at 1.75);
// never null.
const actorinf_t* find_actorinf_or_default(std::int32_t id);
const actorinf_t& default_actorinf();
// Whether the actor's model file exists (its kind chooses the file table).
// A name that would leave the data folder finds no file.
bool actor_model_exists(const actorinf_t& actor);

const levelinf_t* find_levelinf(std::int32_t level);
std::int32_t max_level(std::int32_t kind);
std::int32_t level_of_experience(std::int64_t experience);

// The record a difficulty setting uses; the all-zero record when none fits.
const difficultyinf_t* find_difficultyinf(DIFFICULTY_ID difficulty);
const difficultyinf_t& default_difficultyinf();

// One entry of the camp's difficulty screen.
struct difficulty_choice_t {
    shared_wstring_t text;  // the battle text of group 10 with the difficulty's id
    DIFFICULTY_ID id;
};
// The battle-text group that names the difficulties.
inline constexpr std::int32_t difficulty_text_group = 10;
// The difficulties offered, hard first: those the table holds, and the
// current one, each with its text (empty when the battle texts have none).
std::vector<difficulty_choice_t> difficulty_choices(DIFFICULTY_ID current);

}  // namespace orvik::Info
