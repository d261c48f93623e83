/*
 * Turns the range document into lists of cell offsets for each direction and places them on the
 * grid. Look-ups pass through table, which loads on demand, and cells_for_direction, which may add
 * the directions an entry lacks, so even a plain query can change the shared table. shape_of wraps
 * the result as a borrowed or owned list, and extend_shape lengthens it. The two evaluated ranges
 * take their shapes from there, add the centre to the offsets and clip to the grid last, keeping
 * the result until an input changes.
 */
#include "data/range_shapes.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <utility>

#include "data/terrain.h"
#include "files/binvalue.h"
#include "files/file_names.h"
#include "olib/log_stream.h"
#include "olib/rounding.h"

namespace orvik::Info::Range {

namespace {

// The source name of the reader's log lines, and the fixed line number each
// of its checks writes.
constexpr const char* source_path = "battle\\btRange";
constexpr int line_member_not_array = 165;
constexpr int line_odd_coordinates = 197;
constexpr int line_coordinate_type = 202;
constexpr int line_rejected_element = 215;

constexpr std::string_view message_unknown_type = "range: Unknown type. ";
constexpr std::string_view message_odd = "range: The coordinates are odd. ";
constexpr std::string_view message_coordinate_type = "range: The type of coordinates is wrong. ";

// The battle data files' entry of the data file-name table ("data\%s" ".dat").
constexpr std::int32_t data_file_category = 4;

constexpr DIR_ID direction_count = 4;

// A quarter turn, as direction_towards computes it.
constexpr float quarter_turn = 1.5707964f;

struct table_state_t {
    // Either null or the last element of tables, which does the owning.
    range_table_t* current = nullptr;
    // Every table made, so that a list once handed out stays valid.
    std::vector<std::unique_ptr<range_table_t>> tables;
};

table_state_t& range_shapes_state() {
    static table_state_t s;
    return s;
}

// Gives functions that return a list by reference something of process lifetime to answer with
// when there are no cells.
const cell_list_t& empty_list() {
    static const cell_list_t empty;
    return empty;
}

// The mathematical remainder: -1 becomes 3, -2 becomes 2.
DIR_ID reduce_direction(DIR_ID dir) { return ((dir % direction_count) + direction_count) % direction_count; }

// Coordinates come from the document as any 32-bit values: offsets and sums
// wrap instead of overflowing, which leaves every sensible value alone.
std::int32_t wrapped(std::int64_t v) { return static_cast<std::int32_t>(v); }
// The 64-bit offsets make the sums 64-bit too, and just the result is cut: x 2147483647 moved by 1
// becomes -2147483648.
cell_t offset_cell(cell_t c, std::int64_t dx, std::int64_t dz) { return {wrapped(c.x + dx), wrapped(c.z + dz)}; }

void sort_unique(cell_list_t& cells) {
    std::sort(cells.begin(), cells.end());
    // std::unique removes neighbouring equals alone, so the sort has to come first.
    cells.erase(std::unique(cells.begin(), cells.end()), cells.end());
}

void append_ascii(std::u16string& out, std::string_view text) {
    // Going through unsigned char keeps a byte above 127 from being sign-extended: 0xE9 becomes
    // 0x00E9, not 0xFFE9.
    for (char c : text) out += static_cast<char16_t>(static_cast<unsigned char>(c));
}

// "(kind,width)" of a rejected value. A parsed container keeps no type byte:
// it is written as its kind without payload, as the writer stores it.
void append_kind(std::u16string& out, const binvalue::value_t& value) {
    // kind_text takes a pointer to the type byte, so a view needs at least one byte left before
    // its end.
    if (value.is_view() && value.item() < value.end()) {
        binvalue::kind_text(out, value.item());
        return;
    }
    const std::uint8_t type = value.is_array()    ? std::uint8_t{binvalue::k_array}
                              : value.is_object() ? std::uint8_t{binvalue::k_object}
                                                  : std::uint8_t{binvalue::k_unknown};
    binvalue::kind_text(out, &type);
}

// One error line: the message, the range's name and, for a rejected value,
// ":" and its kind.
void report(int line, std::string_view message, RANGE_ID id, const binvalue::value_t* rejected = nullptr) {
    std::u16string text;
    append_ascii(text, message);
    enum_text_buffer_t buffer;
    append_ascii(text, range_text(buffer, id));
    if (rejected) {
        text += u':';
        append_kind(text, *rejected);
    }
    LOG::write_line(source_path, line, LOG::level_t::error, text);
}

// One list of a member: (x, z) pairs, in cell order without duplicates.
cell_list_t read_cells(const binvalue::array_t& items, RANGE_ID id) {
    cell_list_t cells;
    cells.reserve(items.size() / 2);
    // The items 0, -1, 0, -2, 5 give the cells (0, -1) and (0, -2), then an error for the lone 5;
    // sorting puts (0, -2) first.
    for (std::size_t i = 0; i < items.size(); i += 2) {
        if (i + 1 == items.size()) {
            report(line_odd_coordinates, message_odd, id);
            break;
        }
        const binvalue::read_t<std::int32_t> x = items[i].to_int32();
        const binvalue::read_t<std::int32_t> z = items[i + 1].to_int32();
        if (!x.valid || !z.valid) {
            report(line_coordinate_type, message_coordinate_type, id);
            // Skips the whole pair, so the following items still pair up as x and z.
            continue;
        }
        cells.push_back({x.value, z.value});
    }
    sort_unique(cells);
    return cells;
}

range_entry_t range_shapes_read_entry(const binvalue::array_t& elements, RANGE_ID id) {
    range_entry_t entry;
    entry.lists.reserve(direction_count);
    // A list's place among the lists, not among all elements, decides its direction, so a flags
    // number may stand before, between or after them. With several numbers the last one stays.
    for (const binvalue::value_t& element : elements) {
        if (const binvalue::array_t* list = element.array()) {
            entry.lists.push_back(read_cells(*list, id));
            continue;
        }
        const binvalue::read_t<std::int32_t> flags = element.to_int32();
        if (flags.valid) {
            entry.flags = static_cast<std::uint32_t>(flags.value);
            continue;
        }
        report(line_rejected_element, message_unknown_type, id, &element);
    }
    return entry;
}

void range_shapes_read_document(range_table_t& table) {
    const file_data_t file = LoadFile(CreateFileName(DataFileNames, data_file_category, u"btRange"));
    if (!file || file.size == 0) return;
    const std::uint8_t* pos = file.data.get();
    const binvalue::value_t root = binvalue::parse(pos, file.data.get() + file.size);
    const binvalue::object_t* members = root.object();
    if (!members) return;
    for (const auto& [name, value] : members->in_document_order()) {
        const RANGE_ID id = binvalue::text_to_int32(name);
        const binvalue::array_t* elements = value->array();
        if (!elements) {
            report(line_member_not_array, message_unknown_type, id, value);
            continue;
        }
        // Read in full even when the id is taken, so its errors are seen.
        range_entry_t entry = range_shapes_read_entry(*elements, id);
        // try_emplace leaves an existing entry alone. Loading again into the same table therefore
        // adds only ids it lacks, and lists already handed out keep their contents.
        table.try_emplace(id, std::move(entry));
    }
}

// Has to run after the document is read, because it fills in an id only when the document left it
// undefined.
void add_defaults(range_table_t& table) {
    if (!table.contains(range_it)) table.emplace(range_it, range_entry_t{flag_every_direction, {cell_list_t{{0, 0}}}});
    if (!table.contains(range_infinity)) {
        // With a reach of 100 the side is 201 and the square has 40401 cells. Looping over z
        // outside and x inside produces them in cell order, so no sort is needed.
        constexpr std::int32_t side = 2 * infinity_reach + 1;
        cell_list_t square;
        square.reserve(static_cast<std::size_t>(side) * side);
        for (std::int32_t z = -infinity_reach; z <= infinity_reach; ++z)
            for (std::int32_t x = -infinity_reach; x <= infinity_reach; ++x) square.push_back({x, z});
        table.emplace(range_infinity, range_entry_t{flag_every_direction, {std::move(square)}});
    }
}

range_table_t& table() {
    const table_state_t& s = range_shapes_state();
    // A finished load leaves at least the two default entries, so an empty table is one that was
    // never filled.
    if (!s.current || s.current->empty()) load_table();
    return *range_shapes_state().current;
}

// The pointer is mutable because cells_for_direction may grow the entry. Later insertions into the
// unordered map do not move it.
range_entry_t* find_entry(RANGE_ID id) {
    range_table_t& t = table();
    const auto it = t.find(id);
    return it == t.end() ? nullptr : &it->second;
}

// The shape of every direction at once.
shape_t all_directions(range_entry_t& entry) {
    // The call below writes -2 back for an entry without lists or with one list for every
    // direction. If bit 0 is set on an entry with several lists, -2 goes in but 2 comes out, and
    // the union is still built.
    DIR_ID answered = (entry.flags & flag_every_direction) ? dir_all : 0;
    const cell_list_t& only = cells_for_direction(entry, answered);
    if (answered == dir_all) return shape_t::borrowing(entry.flags, dir_all, only);
    std::size_t total = 0;
    for (const cell_list_t& list : entry.lists) total += list.size();
    cell_list_t cells;
    cells.reserve(total);
    for (DIR_ID d = 0; d < direction_count; ++d) {
        // cells_for_direction writes into its argument, so it gets a copy and the loop counter
        // stays intact.
        DIR_ID dir = d;
        const cell_list_t& list = cells_for_direction(entry, dir);
        cells.insert(cells.end(), list.begin(), list.end());
    }
    // The directions can share cells: an offset (0, 0) turns into itself and would otherwise
    // appear four times.
    sort_unique(cells);
    return shape_t::owning(entry.flags, dir_all, std::move(cells));
}

}  // namespace

DIR_ID direction_towards(cell_t from, cell_t to) {
    if (from == to) return dir_unknown;
    // Subtracting in 64 bits keeps cells at opposite ends of the 32-bit range from overflowing.
    const float dx = static_cast<float>(std::int64_t{to.x} - from.x);
    const float dz = static_cast<float>(std::int64_t{to.z} - from.z);
    // z grows toward the south, hence the negated dz. A target two east and one north has a turn
    // of about 0.46, leaving an angle of about 1.11 or 0.70 quarters, which rounds to 1, east.
    const float turn = static_cast<float>(std::atan2(static_cast<double>(-dz), static_cast<double>(dx)));
    const float angle = quarter_turn - turn;
    if (!std::isfinite(angle)) return dir_unknown;
    const auto quarters = static_cast<DIR_ID>(Battle::round_half_even(angle / quarter_turn));
    // The rounded value runs from -1 to 3. Three west and one north gives about -0.80 quarters, so
    // -1, which reduces to 3, west.
    return reduce_direction(quarters);
}

void load_table() {
    table_state_t& s = range_shapes_state();
    // A new table is made only after drop_table or on the first load; otherwise the current one is
    // filled further.
    if (!s.current) {
        s.tables.push_back(std::make_unique<range_table_t>());
        s.current = s.tables.back().get();
    }
    range_shapes_read_document(*s.current);
    add_defaults(*s.current);
}

// Forgets the pointer and frees nothing, since borrowed shapes and returned references may still
// point into the old table.
void drop_table() { range_shapes_state().current = nullptr; }

const cell_list_t& cells_for_direction(range_entry_t& entry, DIR_ID& dir) {
    // Missing lists are added before a reference into the vector is first returned, and an entry
    // of three or more never grows. References to its lists therefore stay valid.
    std::vector<cell_list_t>& lists = entry.lists;
    if (lists.empty()) {
        dir = dir_all;
        return empty_list();
    }
    if (lists.size() == 1) {
        if (entry.flags & flag_every_direction) {
            dir = dir_all;
            return lists.front();
        }
        // North turned a quarter clockwise, three times.
        lists.reserve(direction_count);
        for (std::size_t k = 1; k < static_cast<std::size_t>(direction_count); ++k) {
            cell_list_t turned;
            turned.reserve(lists[k - 1].size());
            // (x, z) becomes (-z, x): north (0, -1) turns to east (1, 0), then south (0, 1), then
            // west (-1, 0). Negating in 64 bits lets the lowest 32-bit value wrap to itself
            // instead of overflowing.
            for (const cell_t& c : lists[k - 1]) turned.push_back({wrapped(-std::int64_t{c.z}), c.x});
            lists.push_back(std::move(turned));
        }
    } else if (lists.size() == 2) {
        // South mirrors north top to bottom, west mirrors east left to right.
        lists.reserve(direction_count);
        // Mirroring differs from turning for lopsided shapes: north (1, -2) gives south (1, 2),
        // where two turns would give (-1, 2). South is pushed before west because the index is the
        // direction.
        cell_list_t south, west;
        south.reserve(lists[0].size());
        west.reserve(lists[1].size());
        for (const cell_t& c : lists[0]) south.push_back({c.x, wrapped(-std::int64_t{c.z})});
        for (const cell_t& c : lists[1]) west.push_back({wrapped(-std::int64_t{c.x}), c.z});
        lists.push_back(std::move(south));
        lists.push_back(std::move(west));
    }
    // -1 would become 3 and -2 would become 2 here, so a caller that must not read those as west
    // and south has to test first, as find_range does.
    dir = reduce_direction(dir);
    // Three lists leave west without one: it has no cells rather than
    // someone else's.
    if (static_cast<std::size_t>(dir) >= lists.size()) return empty_list();
    return lists[static_cast<std::size_t>(dir)];
}

const cell_list_t& find_range(RANGE_ID id, DIR_ID dir) {
    // As unsigned numbers the negative directions are huge, so one comparison refuses them
    // together with 4 and above.
    if (static_cast<std::uint32_t>(dir) >= static_cast<std::uint32_t>(direction_count)) return empty_list();
    range_entry_t* entry = find_entry(id);
    if (!entry) return empty_list();
    return cells_for_direction(*entry, dir);
}

shape_t shape_of(RANGE_ID id, DIR_ID dir) {
    range_entry_t* entry = find_entry(id);
    if (!entry) return diamond_shape(0);
    if (dir == dir_all) return all_directions(*entry);
    // The copy takes the written-back direction, so the shape keeps the one asked for: range_it by
    // default, asked for 1, yields its shared list with direction 1.
    DIR_ID answered = dir;
    const cell_list_t& cells = cells_for_direction(*entry, answered);
    return shape_t::borrowing(entry->flags, dir, cells);
}

shape_t diamond_shape(std::int32_t radius) {
    if (radius < 1) return shape_t::owning(0, dir_all, cell_list_t{{0, 0}});
    cell_list_t cells;
    const std::int64_t r = radius;
    // Radius 2 has rows of 1, 3, 5, 3 and 1 cells, 13 in all, as 2 * 4 + 4 + 1 gives. The 64-bit r
    // matters because 2 * r * r passes 32 bits at a radius of 40000.
    cells.reserve(static_cast<std::size_t>(2 * r * r + 2 * r + 1));
    for (std::int64_t z = -r; z <= r; ++z) {
        const std::int64_t half = r - (z < 0 ? -z : z);
        for (std::int64_t x = -half; x <= half; ++x) cells.push_back({wrapped(x), wrapped(z)});
    }
    return shape_t::owning(0, dir_all, std::move(cells));
}

shape_t extend_shape(const shape_t& shape, std::int32_t steps, DIR_ID dir, grid_extent_t field) {
    const cell_list_t& source = shape.cells();
    const bool one_direction = 0 <= dir && dir < direction_count;
    cell_list_t cells;
    // dir_unknown also ends up here and leaves the shape unextended.
    if (steps <= 0 || source.empty() || (!one_direction && dir != dir_all)) {
        cells = source;
    } else {
        // An offset beyond the field's size on either axis reaches no cell
        // of the field from any cell of it.
        const std::int64_t reach_x = std::int64_t{field.width} - 1;
        const std::int64_t reach_z = std::int64_t{field.height} - 1;
        // Serves the reservation alone; the loop below has its own bounds. A field 10 wide and 8
        // high gives at most 2 * 9 + 1 = 19 steps, however large the count from the data. An empty
        // field makes this negative, which the reservation turns into 0.
        const std::int64_t useful_steps = std::min<std::int64_t>(steps, 2 * std::max(reach_x, reach_z) + 1);
        const std::size_t directions = one_direction ? 1 : static_cast<std::size_t>(direction_count);
        cells.reserve(source.size() * (directions * static_cast<std::size_t>(std::max<std::int64_t>(useful_steps, 0)) + 1));
        // The shape's own cells are kept even beyond the reach; only the added ones are limited.
        cells.insert(cells.end(), source.begin(), source.end());
        const DIR_ID first = one_direction ? dir : 0;
        const DIR_ID last = one_direction ? dir : direction_count - 1;
        for (DIR_ID d = first; d <= last; ++d) {
            const cell_t step = direction_step(d);
            const bool along_x = step.x != 0;
            const std::int64_t sign = along_x ? step.x : step.z;
            const std::int64_t reach = along_x ? reach_x : reach_z;
            const std::int64_t across_reach = along_x ? reach_z : reach_x;
            for (const cell_t& c : source) {
                const std::int64_t across = along_x ? c.z : c.x;
                // Moving along one axis never changes the other coordinate, so no step could bring
                // this cell onto the field.
                if (across > across_reach || across < -across_reach) continue;
                // The steps k that keep the moving coordinate within the reach.
                const std::int64_t along = sign * (along_x ? c.x : c.z);
                const std::int64_t from = std::max<std::int64_t>(1, -reach - along);
                // Going east with a reach of 9 and 5 steps, a cell at x 7 runs k from 1 to 2,
                // adding 8 and 9. One at x -12 runs from 3 to 5, adding -9, -8 and -7. When from
                // exceeds to, nothing is added.
                const std::int64_t to = std::min<std::int64_t>(steps, reach - along);
                for (std::int64_t k = from; k <= to; ++k) cells.push_back(offset_cell(c, k * step.x, k * step.z));
            }
        }
    }
    // Needed for an unextended copy as well, because a turned or mirrored list need not be in cell
    // order.
    sort_unique(cells);
    return shape_t::owning(shape.flags, shape.direction, std::move(cells));
}

void append_cells(const shape_t& shape, cell_list_t& cells, cell_t centre) {
    const cell_list_t& offsets = shape.cells();
    cells.reserve(cells.size() + offsets.size());
    for (const cell_t& offset : offsets) cells.push_back(offset_cell(centre, offset.x, offset.z));
    // Duplicates are kept here: cells that were already in the vector may equal newly placed ones,
    // and callers that need a set remove them.
    std::sort(cells.begin(), cells.end());
}

namespace internal {

range_cells_t& rangeinf_ex::cells_around() {
    if (!cells_) {
        auto fresh = std::make_unique<range_cells_t>();
        compute(*fresh);
        // Stored only once filled, so a compute that throws leaves no half-built cache behind.
        // Moving the pointer leaves the object in place, which keeps the map's references into it
        // valid.
        cells_ = std::move(fresh);
    }
    return *cells_;
}

void rangeinf_ex::set_range(RANGE_ID id) {
    if (id == range_) return;
    range_ = id;
    reset_shape();
    reset_cells();
}

void rangeinf_ex::set_extension(std::int32_t steps) {
    if (steps == extension_) return;
    extension_ = steps;
    // The derived ranges store their shapes already extended, so a new step count makes the shape
    // stale, not just the cells.
    reset_shape();
    reset_cells();
}

}  // namespace internal

void impact_rangeinf_ex::compute(range_cells_t& cache) {
    // The shape outlives reset_cells and is built again only after reset_shape. Without an
    // extension it usually just borrows the table's list.
    if (!shape_) {
        shape_t all = shape_of(range(), dir_all);
        shape_ = extension() != 0 ? extend_shape(all, extension(), dir_all, grid()) : std::move(all);
    }
    cell_list_t placed;
    append_cells(*shape_, placed, origin());
    const grid_extent_t extent = grid();
    cache.cells.reserve(placed.size());
    // Filtering keeps the sorted order, so no second sort is needed. From origin (0, 0) the
    // offsets (-1, 0) and (1, 0) leave only (1, 0).
    for (const cell_t& c : placed)
        if (extent.contains(c)) cache.cells.push_back(c);
    // The single centre refers to the clipped list itself, whereas the effect range keeps
    // unclipped lists for its centres.
    cache.by_centre.emplace(origin(), std::cref(cache.cells));
}

void effect_rangeinf_ex::set_origins(const cell_list_t& centres) {
    // The order counts: the same centres listed differently are a change and cause a new
    // computation.
    if (centres == centres_) return;
    centres_ = centres;
    // The shapes stay, since they depend on the range, the extension and the direction but not on
    // where the centres are.
    reset_cells();
}

void effect_rangeinf_ex::set_origin(cell_t centre) {
    centres_.assign(1, centre);
    reset_cells();
}

const shape_t& effect_rangeinf_ex::shape_for(DIR_ID dir) {
    const auto found = shapes_.find(dir);
    if (found != shapes_.end()) return found->second;
    shape_t shape = shape_of(range(), dir);
    if (extension() != 0) shape = extend_shape(shape, extension(), dir, grid());
    // A std::map does not move its elements when others are added, so shapes returned earlier
    // remain valid until reset_shape.
    return shapes_.emplace(dir, std::move(shape)).first->second;
}

void effect_rangeinf_ex::compute(range_cells_t& cache) {
    std::size_t total = 0;
    for (const cell_t& centre : centres_) {
        // A centre named twice produces the same cells again.
        if (cache.by_centre.contains(centre)) continue;
        // The origin has no direction to itself, so the facing stands in. From origin (2, 2) a
        // centre at (2, 5) lies south and takes the shape for 2.
        const DIR_ID dir = centre == origin() ? facing() : direction_towards(origin(), centre);
        const shape_t& shape = shape_for(dir);
        // by_centre keeps a reference to this list, and a deque leaves earlier elements in place
        // when it grows at the end; a vector could move them.
        cell_list_t& placed = cache.centre_lists.emplace_back();
        append_cells(shape, placed, centre);
        total += placed.size();
        cache.by_centre.emplace(centre, std::cref(placed));
    }
    const grid_extent_t extent = grid();
    cache.cells.reserve(total);
    for (const cell_list_t& placed : cache.centre_lists)
        for (const cell_t& c : placed)
            if (extent.contains(c)) cache.cells.push_back(c);
    // Neighbouring centres overlap: with offsets (0, 0) and (1, 0), the centres (3, 3) and (4, 3)
    // both produce (4, 3), which must appear once.
    sort_unique(cache.cells);
}

}  // namespace orvik::Info::Range
