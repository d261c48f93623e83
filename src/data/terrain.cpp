/*
 * Reads the "btTerrain" document into grid records and hands out plain pointers to them by key.
 * Loading parses the file, turns each member array into one record (name, size, then lists of
 * special cells over a land background) and stores it under its numeric key. The lookup, load and
 * drop functions all go through one static state, which makes its first table on demand. Dropping
 * switches to a new empty table and keeps the old ones, and loading does nothing while the current
 * table holds a record, so a second read needs a drop first.
 */
#include "data/terrain.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "files/binvalue.h"
#include "files/file_names.h"
#include "olib/log_stream.h"
#include "platform/format.h"

namespace orvik::Info {

// The value is widened before 2 is added, so a large 32-bit direction cannot overflow. C++
// remainders keep the sign, hence the second wrap: -3 gives -1 % 4 = -1, then 3.
DIR_ID opposite_direction(DIR_ID direction) {
    return static_cast<DIR_ID>(((static_cast<std::int64_t>(direction) + 2) % 4 + 4) % 4);
}

// Entries two apart are negatives of each other, which keeps this table in step with
// opposite_direction. Direction -1 becomes -1 + 4 = 3, west.
Terrain::grid_cell_t direction_step(DIR_ID direction) {
    static constexpr Terrain::grid_cell_t steps[4] = {{0, -1}, {1, 0}, {0, 1}, {-1, 0}};
    return steps[((static_cast<std::int64_t>(direction) % 4) + 4) % 4];
}

}  // namespace orvik::Info

namespace orvik::Info::Terrain {

namespace {

struct table_state_t {
    // Points at the newest entry of tables. The tables are held by unique_ptr, so their addresses
    // survive growth of the vector.
    terrain_table_t* current = nullptr;
    // Every table made, so that a record once handed out stays valid for the
    // run even when a test has the document read again.
    std::vector<std::unique_ptr<terrain_table_t>> tables;
};

table_state_t& table_state() {
    static table_state_t s;
    // Only the first call finds no table; afterwards current is never null, which lets
    // terrain_table dereference it unchecked.
    if (!s.current) {
        s.tables.push_back(std::make_unique<terrain_table_t>());
        s.current = s.tables.back().get();
    }
    return s;
}

void error_line(std::u16string_view message) {
    LOG::write_line(source_path, line_unknown_type, LOG::level_t::error, message);
}

void append_number(std::u16string& out, std::int64_t value) {
    for (const char c : std::to_string(value)) out += static_cast<char16_t>(c);
}

// The field name: any value with a text; null, false, true and containers
// give none.
shared_wstring_t read_name(const binvalue::value_t& item) {
    switch (item.kind()) {
        case binvalue::k_null:
        case binvalue::k_false:
        case binvalue::k_true: return {};
        default: break;
    }
    if (!item.is_view()) return {};
    auto text = binvalue::to_wide_text(item.item(), item.end(), item.table().get());
    // Text that fails to convert gives an empty name; the record itself is still built.
    return text.valid ? text.value : shared_wstring_t();
}

// Cells named by a flat list of coordinates x0, z0, x1, z1, ... become kind;
// pairs outside the grid and a final odd element are passed over.
void apply_list(terraininf_t& t, const binvalue::value_t& list, TERRAIN_ID kind) {
    const binvalue::array_t* items = list.array();
    if (!items) return;
    for (std::size_t i = 0; i + 1 < items->size(); i += 2) {
        // A coordinate of -1 becomes 4294967295 in index_of, which lies outside the grid, so such
        // a pair changes no cell.
        const grid_cell_t cell{(*items)[i].to_int(-1), (*items)[i + 1].to_int(-1)};
        const std::int32_t index = t.index_of(cell);
        if (index != invalid_index) t.cells[static_cast<std::size_t>(index)] = kind;
    }
}

// Builds the record of one member, or logs why the member is skipped.
bool build_record(terraininf_t& t, std::int32_t key, const binvalue::array_t& elements) {
    // Without a usable size the record stays 0 x 0 with no cells, and it is still accepted.
    t = terraininf_t{};
    if (!elements.empty()) t.name = read_name(elements[0]);
    if (elements.size() > 1) {
        if (const binvalue::array_t* size = elements[1].array(); size && size->size() >= 2) {
            // Zero and negative sizes are raised to 1, so [0, 12] gives a grid of 1 x 12.
            t.width = std::max(1, (*size)[0].to_int(1));
            t.height = std::max(1, (*size)[1].to_int(1));
        }
    }
    // The product needs 64 bits: 65536 x 65536 is 4294967296, which a 32-bit value cannot hold.
    // The limit is tested before any cell is allocated.
    const std::int64_t count = static_cast<std::int64_t>(t.width) * t.height;
    if (count > max_cell_count) {
        std::u16string line = u"terrain: Too many cells. ";
        append_number(line, key);
        line += u':';
        append_number(line, t.width);
        line += u'x';
        append_number(line, t.height);
        error_line(line);
        return false;
    }
    // The cells must exist before the lists are applied, because index_of tests against their
    // number.
    t.cells.assign(static_cast<std::size_t>(count), terrain_land);
    static constexpr TERRAIN_ID list_kinds[4] = {terrain_water, terrain_bridge, terrain_fly, terrain_none};
    // The lists sit in elements 2 to 5, and missing ones at the end are simply not applied. A
    // later list overwrites an earlier one: a cell listed as water and as bridge ends as bridge.
    for (std::size_t i = 0; i < 4 && i + 2 < elements.size(); ++i) apply_list(t, elements[i + 2], list_kinds[i]);
    return true;
}

void log_unknown_type(std::int32_t key, const binvalue::value_t& value) {
    std::u16string line = u"terrain: Unknown type. ";
    append_number(line, key);
    line += u':';
    // A container has no type byte of its own: it reads as the byte 0.
    static constexpr std::uint8_t no_type = 0;
    binvalue::kind_text(line, value.is_view() ? value.item() : &no_type);
    error_line(line);
}

}  // namespace

grid_cell_t terraininf_t::cell_of_index(std::int32_t index) const {
    // As unsigned, a negative index such as invalid_index exceeds any cell count and is refused.
    // With width 10, index 23 gives row 2 and x 3.
    const std::uint32_t i = static_cast<std::uint32_t>(index);
    if (width <= 0 || i >= cells.size()) return invalid_cell;
    const std::uint32_t row = i / static_cast<std::uint32_t>(width);
    if (row >= static_cast<std::uint32_t>(height)) return invalid_cell;
    return {static_cast<std::int32_t>(i % static_cast<std::uint32_t>(width)), static_cast<std::int32_t>(row)};
}

terraininf_t& default_terrain() {
    static terraininf_t terrain = [] {
        terraininf_t t;
        t.width = 1;
        t.height = 1;
        t.cells.assign(1, terrain_land);
        return t;
    }();
    return terrain;
}

terrain_table_t& terrain_table() { return *table_state().current; }

void load_terrain_table() {
    terrain_table_t& table = terrain_table();
    // A load that stored nothing leaves the table empty, so the next call reads the file again.
    if (!table.empty()) return;
    const file_data_t file = LoadFile(CreateFileName(DataFileNames, 4, u"btTerrain"));
    if (!file || file.size == 0) return;
    const std::uint8_t* pos = file.data.get();
    const binvalue::value_t root = binvalue::parse(pos, file.data.get() + file.size);
    const binvalue::object_t* members = root.object();
    if (!members) return;
    for (const auto& [name, value] : members->in_document_order()) {
        const std::int32_t key = binvalue::text_to_int32(name);
        const binvalue::array_t* elements = value->array();
        if (!elements) {
            log_unknown_type(key, *value);
            continue;
        }
        // The first member of a key stays.
        if (table.contains(key)) continue;
        terraininf_t record;
        // A member refused for its size stores nothing, so a later member with the same key can
        // still fill the place.
        if (build_record(record, key, *elements)) table.emplace(key, std::move(record));
    }
}

// Looks only in the current table and never triggers a load. An unordered_map keeps its elements
// in place when it grows, so the pointer outlasts later insertions.
terraininf_t* find_terrain(std::int32_t key) {
    terrain_table_t& table = terrain_table();
    const auto it = table.find(key);
    return it == table.end() ? nullptr : &it->second;
}

void drop_terrain_table() {
    table_state_t& s = table_state();
    s.tables.push_back(std::make_unique<terrain_table_t>());
    s.current = s.tables.back().get();
}

// The named kinds answer literals and leave the buffer untouched, so callers must use the returned
// pointer, not the buffer.
const char* terrain_text(enum_text_buffer_t& buffer, TERRAIN_ID kind) {
    switch (kind) {
        case terrain_none: return "none";
        case terrain_land: return "land";
        case terrain_water: return "water";
        case terrain_bridge: return "bridge";
        case terrain_fly: return "fly";
        default:
            (void)platform::format_to(buffer, enum_text_buffer_size, std::string_view("%s(%d)"), "terrain", kind);
            return buffer;
    }
}

}  // namespace orvik::Info::Terrain
