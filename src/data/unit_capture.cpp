// The unit tree is read in two passes: the first turns the buffer into
// plain values and checks it, touching nothing; only a tree that passed is
// then built into units, after the reset. A save that cannot be read thus
// never leaves the party half rebuilt.
#include "data/unit_capture.h"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "data/money_and_difficulty.h"
#include "data/party.h"
#include "data/stock_items.h"
#include "data/unit.h"
#include "data/unit_levels.h"
#include "data/unit_passives.h"
#include "data/unit_registry.h"
#include "data/valet_creation.h"
#include "files/binvalue.h"
#include "files/binvalue_writer.h"
#include "olib/log_stream.h"
#include "olib/pre_shared.h"
#include "platform/text.h"

namespace orvik::Data {

namespace {

using binvalue::items_t;
using binvalue::value_t;
using read_t_int = binvalue::read_t<std::int32_t>;
using read_t_uint = binvalue::read_t<std::uint32_t>;

// The valet body's fields, in the order they are written.
enum valet_field : std::size_t {
    field_name,
    field_serial,
    field_carried,
    field_levels,
    field_individual,
    field_heredity,
    field_extra_skill,
    field_own_passive,
    field_random_word,
};

// The standard exception of a valet body without a usable name.
constexpr const char* no_value = "no value";

// ---- reading --------------------------------------------------------------

// A conversion of the tagged value family, with whether the value converted
// at all: the family answers with the caller's default when it did not, so
// a value that gives back a non-zero default converted to 0 only if the
// zero default comes back too.
template <typename T, typename Read>
std::optional<T> converted(Read read) {
    const T first = read(T {0});
    if (first != T {0}) return first;
    if (read(T {1}) == T {0}) return T {0};
    return std::nullopt;
}

std::optional<std::int32_t> read_int(const value_t& v) {
    return converted<std::int32_t>([&](std::int32_t def) { return v.to_int(def); });
}
std::optional<std::uint32_t> read_uint(const value_t& v) {
    return converted<std::uint32_t>([&](std::uint32_t def) { return v.to_uint(def); });
}
std::optional<std::int64_t> read_int64(const value_t& v) {
    return converted<std::int64_t>([&](std::int64_t def) { return v.to_int64(def); });
}

// One carried item as the tree holds it.
struct saved_item_t {
    gameid::ITEM_ID item = 0;
    bool consumed = false;
};

// A unit body part shared by humans and valets.
struct saved_body_t {
    std::vector<saved_item_t> carried;
    saved_levels_t levels;
};

struct saved_valet_t {
    std::uint32_t id = 0;
    gameid::RACE_ID race = 0;
    shared_wstring_t name;
    std::optional<std::uint64_t> serial;
    saved_body_t body;
    std::optional<param4_t> individual;
    std::optional<param4_t> heredity;
    std::optional<skill_entry_t> extra_skill;  // set only when the tree names a skill
    std::optional<std::int32_t> own_passive;
    std::optional<std::uint32_t> random_word;
};

struct saved_human_t {
    gameid::RACE_ID id = 0;
    saved_body_t body;
};

// The whole tree in plain values, with the defaults of a missing "g".
struct saved_tree_t {
    std::int32_t money = 0;
    std::uint32_t last_valet_id = 0;
    std::uint64_t serial_counter = serial_counter_start;
    std::vector<std::pair<gameid::ITEM_ID, std::int32_t>> stock;
    std::int32_t difficulty = 0;
    std::vector<saved_valet_t> valets;
    std::vector<std::uint32_t> party;
    std::vector<std::int32_t> order;
    std::vector<saved_human_t> humans;
};

// A carried item is its id, negated when it holds no stock copy. The value
// is read in 64 bits and its size taken without signed negation, so that
// every stored value, also -2147483648 and wider ones, names an item: its
// low 32 bits, as the 32-bit conversions keep them.
std::optional<saved_item_t> read_carried(const value_t& v) {
    const std::int64_t value = v.to_int64(0);
    if (value == 0) return std::nullopt;
    const std::uint64_t size = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    const auto item = static_cast<gameid::ITEM_ID>(static_cast<std::uint32_t>(size));
    if (item == 0) return std::nullopt;
    return saved_item_t {item, value < 0};
}

std::vector<saved_item_t> read_carried_list(const value_t& list) {
    std::vector<saved_item_t> out;
    if (const binvalue::array_t* items = list.array()) {
        for (const value_t& v : *items) {
            if (const auto item = read_carried(v)) out.push_back(*item);
        }
    }
    return out;
}

saved_levels_t read_levels(const value_t& list) {
    items_t items(list);
    saved_levels_t out;
    out.raw_level = read_int(items.next());
    out.skill_level = read_int(items.next());
    out.level_cap = read_int(items.next());
    out.experience = read_int(items.next());
    return out;
}

// Four parameters when the array is there, each missing element 0.
std::optional<param4_t> read_params(const value_t& list) {
    if (!list.is_array()) return std::nullopt;
    items_t items(list);
    param4_t out {};
    for (std::int32_t& p : out) p = items.next().to_int(0);
    return out;
}

// The 16-bit skill levels: a stored value outside their range stops at its
// edge instead of wrapping round to the other end of the band.
std::int16_t read_skill_level(const value_t& v, std::int16_t def) {
    const std::int32_t value = v.to_int(def);
    return static_cast<std::int16_t>(std::clamp<std::int32_t>(value, std::numeric_limits<std::int16_t>::min(),
                                                              std::numeric_limits<std::int16_t>::max()));
}

std::optional<skill_entry_t> read_extra_skill(const value_t& list) {
    if (!list.is_array()) return std::nullopt;
    items_t items(list);
    skill_entry_t entry;
    entry.skill = items.next().to_int(0);
    if (entry.skill == 0) return std::nullopt;
    entry.min_level = read_skill_level(items.next(), std::numeric_limits<std::int16_t>::min());
    entry.level_limit = read_skill_level(items.next(), std::numeric_limits<std::int16_t>::max());
    entry.rate = items.next().to_double(1.0);
    entry.source = skill_source_valet;
    return entry;
}

// The name is the one field a valet cannot do without: a missing one, or a
// container in its place, is an error of the whole tree.
shared_wstring_t read_name(const value_t& v) {
    if (v.is_empty() || v.is_array() || v.is_object()) throw std::runtime_error(no_value);
    switch (v.kind()) {
        case binvalue::k_null:
        case binvalue::k_false:
        case binvalue::k_true: return {};
        default: break;
    }
    // An empty text is no name: the race's name shows.
    return binvalue::to_wide_text(v.item(), v.end(), v.table().get()).value;
}

saved_valet_t read_valet(std::uint32_t id, gameid::RACE_ID race, const binvalue::array_t& body) {
    const auto at = [&body](valet_field field) -> const value_t& {
        static const value_t absent;
        return field < body.size() ? body[field] : absent;
    };
    saved_valet_t out;
    out.id = id;
    out.race = race;
    out.name = read_name(at(field_name));
    if (const auto serial = read_int64(at(field_serial))) out.serial = static_cast<std::uint64_t>(*serial);
    out.body.carried = read_carried_list(at(field_carried));
    out.body.levels = read_levels(at(field_levels));
    out.individual = read_params(at(field_individual));
    out.heredity = read_params(at(field_heredity));
    out.extra_skill = read_extra_skill(at(field_extra_skill));
    out.own_passive = read_int(at(field_own_passive));
    out.random_word = read_uint(at(field_random_word));
    return out;
}

void read_globals(const value_t& globals, saved_tree_t& tree) {
    if (!globals.is_array()) return;
    items_t items(globals);
    tree.money = std::max(items.next().to_int(0), 0);
    tree.last_valet_id = items.next().to_uint(0);
    if (const auto serial = read_int64(items.next())) tree.serial_counter = static_cast<std::uint64_t>(*serial);
    const value_t& ids = items.next();
    const value_t& counts = items.next();
    items_t id_items(ids);
    items_t count_items(counts);
    while (!id_items.done()) {
        const gameid::ITEM_ID item = id_items.next().to_int(0);
        const std::int32_t count = count_items.next().to_int(0);
        tree.stock.emplace_back(item, count);
    }
    tree.difficulty = items.next().to_int(0);
}

void read_valets(const value_t& valets, saved_tree_t& tree) {
    const binvalue::array_t* list = valets.array();
    if (!list) return;
    for (std::size_t i = 0; i + 2 < list->size(); i += 3) {
        const std::uint32_t id = (*list)[i].to_uint(0);
        const gameid::RACE_ID race = (*list)[i + 1].to_int(0);
        const binvalue::array_t* body = (*list)[i + 2].array();
        if (race == 0 || !body) continue;
        tree.valets.push_back(read_valet(id, race, *body));
    }
}

void read_humans(const value_t& humans, saved_tree_t& tree) {
    const binvalue::array_t* list = humans.array();
    if (!list) return;
    for (std::size_t i = 0; i + 1 < list->size(); i += 2) {
        const gameid::RACE_ID id = (*list)[i].to_int(0);
        const value_t& body = (*list)[i + 1];
        if (id == 0 || !body.is_array()) continue;
        items_t parts(body);
        saved_human_t human;
        human.id = id;
        human.body.carried = read_carried_list(parts.next());
        human.body.levels = read_levels(parts.next());
        tree.humans.push_back(std::move(human));
    }
}

// Whether the bytes are one whole document and nothing else: the parse
// keeps what it can of a tree cut short, which would restore some units
// and lose the others.
bool fills_block(const std::uint8_t* begin, const std::uint8_t* end) {
    return begin < end && binvalue::whole_document_size(begin, end) == static_cast<std::size_t>(end - begin);
}

// The whole tree, or nothing when its root is no object; throws "no value"
// for a valet without a name.
std::optional<saved_tree_t> read_tree(const std::uint8_t* begin, const std::uint8_t* end) {
    if (!fills_block(begin, end)) {
        DebugPrintf("read_unit_tree: The unit tree does not fill its block.");
        return std::nullopt;
    }
    const std::uint8_t* pos = begin;
    const value_t root = binvalue::parse(pos, end);
    if (!root.is_object()) return std::nullopt;
    saved_tree_t tree;
    read_globals(root.member("g"), tree);
    read_valets(root.member("v"), tree);
    if (const binvalue::array_t* party = root.member("p").array()) {
        for (const value_t& v : *party) tree.party.push_back(v.to_uint(0));
    }
    if (const binvalue::array_t* order = root.member("o").array()) {
        for (const value_t& v : *order) {
            if (const std::int32_t key = v.to_int(0); key != 0) tree.order.push_back(key);
        }
    }
    read_humans(root.member("h"), tree);
    return tree;
}

// ---- checking -------------------------------------------------------------

bool is_number(const value_t& v) { return v.to_double().valid; }

bool is_text(const value_t& v) {
    return (v.kind() == binvalue::k_string || v.kind() == binvalue::k_shared) && v.to_text().valid;
}

// An array of numbers; of exactly `count` of them unless count is npos.
bool is_number_list(const value_t& v, std::size_t count = std::string::npos) {
    const binvalue::array_t* list = v.array();
    if (!list || (count != std::string::npos && list->size() != count)) return false;
    return std::all_of(list->begin(), list->end(), [](const value_t& n) { return is_number(n); });
}

constexpr std::size_t level_fields = 4;
constexpr std::size_t param_fields = 4;
constexpr std::size_t extra_skill_fields = 4;
constexpr std::size_t valet_fields = field_random_word + 1;

bool is_whole_valet_body(const value_t& v) {
    const binvalue::array_t* body = v.array();
    if (!body || body->size() != valet_fields) return false;
    const binvalue::array_t& b = *body;
    return is_text(b[field_name]) && is_number(b[field_serial]) && is_number_list(b[field_carried]) &&
           is_number_list(b[field_levels], level_fields) && is_number_list(b[field_individual], param_fields) &&
           is_number_list(b[field_heredity], param_fields) &&
           is_number_list(b[field_extra_skill], extra_skill_fields) && is_number(b[field_own_passive]) &&
           is_number(b[field_random_word]);
}

bool is_whole_tree(const value_t& root) {
    if (!root.is_object()) return false;
    const binvalue::array_t* globals = root.member("g").array();
    const binvalue::array_t* valets = root.member("v").array();
    const binvalue::array_t* party = root.member("p").array();
    const binvalue::array_t* order = root.member("o").array();
    const binvalue::array_t* humans = root.member("h").array();
    if (!globals || !valets || !party || !order || !humans) return false;

    const binvalue::array_t& g = *globals;
    // The money is never below 0 in a running game, so a stored one below 0 was damaged.
    const read_t_int stored_money = g.size() == 6 ? g[0].to_int32() : read_t_int {};
    if (g.size() != 6 || !stored_money.valid || stored_money.value < 0 || !is_number(g[1]) || !is_number(g[2]) || !is_number_list(g[3]) ||
        !is_number_list(g[4], g[3].array()->size()) || !is_number(g[5]))
        return false;

    if (valets->size() % 3 != 0) return false;
    std::vector<std::uint32_t> ids;
    for (std::size_t i = 0; i < valets->size(); i += 3) {
        const read_t_uint id = (*valets)[i].to_uint32();
        const read_t_int race = (*valets)[i + 1].to_int32();
        if (!id.valid || (id.value & 0xFF000000u) != valet_key_top || !race.valid || race.value == 0 ||
            !is_whole_valet_body((*valets)[i + 2]))
            return false;
        ids.push_back(id.value);
    }
    std::sort(ids.begin(), ids.end());
    if (std::adjacent_find(ids.begin(), ids.end()) != ids.end()) return false;

    std::vector<std::uint32_t> members;
    for (const value_t& v : *party) {
        const read_t_uint key = v.to_uint32();
        if (!key.valid || !std::binary_search(ids.begin(), ids.end(), key.value)) return false;
        members.push_back(key.value);
    }
    std::sort(members.begin(), members.end());
    if (std::adjacent_find(members.begin(), members.end()) != members.end()) return false;

    if (!std::all_of(order->begin(), order->end(), [](const value_t& v) { return is_number(v); })) return false;

    if (humans->size() % 2 != 0) return false;
    for (std::size_t i = 0; i < humans->size(); i += 2) {
        const read_t_int id = (*humans)[i].to_int32();
        const binvalue::array_t* body = (*humans)[i + 1].array();
        if (!id.valid || id.value == 0 || !body || body->size() != 2 || !is_number_list((*body)[0]) ||
            !is_number_list((*body)[1], level_fields))
            return false;
    }
    return true;
}

// ---- building -------------------------------------------------------------

// The carried items, each made only when the stock has a free copy; a
// lent one takes its copy again. Observers hear of the list once.
void build_body(unit_t& unit, const saved_body_t& body) {
    carry_on_items_t& carried = unit.carried();
    for (const saved_item_t& saved : body.carried) {
        // Items past the list's maximum are not made: they would lend stock
        // copies that no place in the list holds.
        if (carried.items().size() >= carried.maximum()) break;
        carry_on_items_t::item_ptr item = carried.make_item(saved.item);
        if (!item) continue;
        if (!saved.consumed) (void)item->take();
        carried.append(std::move(item));
    }
    if (!carried.empty()) carried.notify_changed();
    restore_levels(unit.level_state, body.levels);
}

// A valet as the tree describes it; every field the tree lacks is made as
// a new valet's would be, from the valet's own engine.
std::shared_ptr<valet_t> build_valet(const saved_valet_t& saved) {
    auto valet = pre_shared::make_shared<valet_t>(saved.race);
    random_t engine = next_creation_engine();
    valet->custom_name = saved.name;
    valet->serial = saved.serial ? *saved.serial : next_serial();
    build_body(*valet, saved.body);
    valet->individual_params = saved.individual ? *saved.individual : get_individual_param();
    valet->heredity_params = saved.heredity ? *saved.heredity : one_hot_heredity(engine);
    if (saved.extra_skill) {
        valet->extra_skill = *saved.extra_skill;
    } else {
        valet->extra_skill = empty_skill_entry();
        valet->extra_skill.source = skill_source_valet;
    }
    valet->own_passive_key = saved.own_passive ? *saved.own_passive : pick_own_passive(engine, saved.race);
    valet->random_word = saved.random_word ? *saved.random_word : random64();
    return valet;
}

void build_tree(const saved_tree_t& tree) {
    restore_money(tree.money);
    set_last_valet_id(tree.last_valet_id);
    set_serial_counter(tree.serial_counter);
    stock().restore(tree.stock);
    set_difficulty(tree.difficulty);

    // A valet whose id is no valet id or is taken already gets a fresh one
    // after all the others hold theirs; its party entries then name nobody.
    std::vector<std::shared_ptr<valet_t>> set_aside;
    for (const saved_valet_t& saved : tree.valets) {
        std::shared_ptr<valet_t> valet = build_valet(saved);
        const auto id = static_cast<VALET_ID>(saved.id);
        if ((saved.id & 0xFF000000u) == valet_key_top && !find_valet(static_cast<gameid::UNIT_ID>(id))) {
            register_valet(id, std::move(valet));
        } else {
            set_aside.push_back(std::move(valet));
        }
    }
    for (std::shared_ptr<valet_t>& valet : set_aside) register_valet(next_valet_id(), std::move(valet));

    // The party is kept whole even past today's limit; only keys that name
    // no valet and repeated keys go.
    party_t party;
    party.reserve(tree.party.size());
    for (const std::uint32_t key : tree.party) {
        if (key == 0 || !find_valet(static_cast<gameid::UNIT_ID>(key))) continue;
        if (std::find(party.begin(), party.end(), key) != party.end()) continue;
        party.push_back(key);
    }
    restore_party(std::move(party));

    order_keys() = tree.order;

    // The table stays marked dirty: the first look-up adds the playable
    // humans the tree lacked.
    for (const saved_human_t& saved : tree.humans) {
        auto human = pre_shared::make_shared<human_t>(saved.id);
        build_body(*human, saved.body);
        human_table()[saved.id] = std::move(human);
    }
}

// ---- writing --------------------------------------------------------------

void write_body_items(binvalue::writer_t& out, const unit_t& unit) {
    out.begin_array();
    for (const carry_on_items_t::item_ptr& item : unit.carried().items()) {
        if (!item) continue;
        // 32-bit negation without overflow: -2147483648 stays itself and so
        // reads back as used up.
        const std::int32_t value =
            item->consumed() ? static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(item->item())) : item->item();
        out.put_int(value);
    }
    out.end();
}

void write_levels(binvalue::writer_t& out, const level_state_t& levels) {
    out.begin_array();
    out.put_int(levels.raw_level.value);
    out.put_int(levels.skill_level.value);
    out.put_int(levels.level_cap);
    out.put_int(levels.experience);
    out.end();
}

void write_params(binvalue::writer_t& out, const param4_t& params) {
    out.begin_array();
    for (const std::int32_t p : params) out.put_int(p);
    out.end();
}

void write_key(binvalue::writer_t& out, std::string_view key) { out.put_string(key); }

// The units of a table that are there, with their keys, in key order.
template <typename Table>
auto in_id_order(const Table& table) {
    std::vector<std::pair<typename Table::key_type, const typename Table::mapped_type::element_type*>> keyed;
    for (const auto& [id, unit] : table)
        if (unit) keyed.emplace_back(id, unit.get());
    std::sort(keyed.begin(), keyed.end());
    return keyed;
}

void write_valet(binvalue::writer_t& out, const valet_t& valet) {
    out.put_uint(static_cast<std::uint32_t>(valet.valet_id));
    out.put_int(valet.race);
    out.begin_array();
    const std::string name = platform::text::utf16_to_utf8(valet.custom_name.view());
    out.put_string(name);
    out.put_uint(valet.serial);
    write_body_items(out, valet);
    write_levels(out, valet.level_state);
    write_params(out, valet.individual_params);
    write_params(out, valet.heredity_params);
    out.begin_array();
    out.put_int(valet.extra_skill.skill);
    out.put_int(std::int32_t {valet.extra_skill.min_level});
    out.put_int(std::int32_t {valet.extra_skill.level_limit});
    out.put_number(valet.extra_skill.rate);
    out.end();
    out.put_int(valet.own_passive_key);
    out.put_uint(valet.random_word);
    out.end();
}

}  // namespace

void write_unit_tree(std::vector<std::uint8_t>& buffer) {
    if (humans_dirty()) refresh_humans();
    binvalue::writer_t out;
    out.begin_object();

    write_key(out, "g");
    out.begin_array();
    out.put_int(money());
    out.put_uint(static_cast<std::uint32_t>(last_valet_id()));
    out.put_uint(serial_counter());
    const stock_items_t::table_t& entries = stock().entries();
    out.begin_array();
    for (const auto& [item, entry] : entries) out.put_int(item);
    out.end();
    out.begin_array();
    for (const auto& [item, entry] : entries) out.put_int(entry ? entry->total : 0);
    out.end();
    out.put_int(difficulty());
    out.end();

    // Valets and humans in id order: the tables' own order follows how they
    // were filled, and a tree loaded and saved again must come out as the
    // same bytes.
    write_key(out, "v");
    out.begin_array();
    for (const auto& [id, valet] : in_id_order(valet_table())) write_valet(out, *valet);
    out.end();

    write_key(out, "p");
    out.begin_array();
    for (const std::uint32_t key : party()) out.put_uint(key);
    out.end();

    write_key(out, "o");
    out.begin_array();
    for (const std::int32_t key : order_keys()) out.put_int(key);
    out.end();

    write_key(out, "h");
    out.begin_array();
    for (const auto& [id, human] : in_id_order(human_table())) {
        out.put_int(id);
        out.begin_array();
        write_body_items(out, *human);
        write_levels(out, human->level_state);
        out.end();
    }
    out.end();

    out.end();
    std::vector<std::uint8_t> encoded;
    out.finish(encoded);
    buffer.insert(buffer.end(), encoded.begin(), encoded.end());
}

bool check_unit_tree(const std::uint8_t* begin, const std::uint8_t* end) {
    if (!fills_block(begin, end)) return false;
    const std::uint8_t* pos = begin;
    const value_t root = binvalue::parse(pos, end);
    return is_whole_tree(root);
}

bool read_unit_tree(const std::uint8_t* begin, const std::uint8_t* end) {
    // Read and checked whole before anything changes.
    const std::optional<saved_tree_t> tree = read_tree(begin, end);
    if (!tree) return false;
    reset_units();
    build_tree(*tree);
    return true;
}

}  // namespace orvik::Data
