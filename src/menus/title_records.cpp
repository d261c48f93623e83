// The title's item and animation records, read and written field by field,
// and the cells made from them.
#include "menus/title_records.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

#include "app/log_lines.h"
#include "files/file_names.h"
#include "files/pak_archive.h"
#include "files/trans_code.h"
#include "graphics/d3d_texture.h"
#include "platform/text.h"

namespace menus {
namespace {

// A little-endian reader over one record; the callers hand it whole records.
class record_reader_t {
public:
    explicit record_reader_t(const std::uint8_t* at) : at_(at) {}
    std::uint32_t u32() {
        // Shifting single bytes together makes the result independent of the host's byte order and
        // of alignment: the bytes 78 56 34 12 give 0x12345678.
        const std::uint32_t v = std::uint32_t(at_[0]) | std::uint32_t(at_[1]) << 8 | std::uint32_t(at_[2]) << 16 |
                                std::uint32_t(at_[3]) << 24;
        at_ += 4;
        return v;
    }
    std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
    // The four bytes are taken as the float's bit pattern, not converted as a number.
    float f32() { return std::bit_cast<float>(u32()); }
    // The whole fixed-width field is copied, including whatever follows the text's zero, and a
    // zero need not be there at all; TitleRecordText deals with that when the text is used.
    void text(char (&field)[title_name_field]) {
        std::memcpy(field, at_, title_name_field);
        at_ += title_name_field;
    }

private:
    // Not owned and carries no end: each read trusts that enough bytes are left, so the bytes must
    // outlive the reader.
    const std::uint8_t* at_;
};

// The counterpart of the reader. It appends to the caller's vector and keeps a reference to it, so
// the vector must outlive the writer.
class record_writer_t {
public:
    explicit record_writer_t(std::vector<std::uint8_t>& out) : out_(out) {}
    void u32(std::uint32_t v) {
        // Low byte first, the order in which the reader puts the number together: 0x12345678 is
        // appended as 78 56 34 12.
        for (int shift = 0; shift < 32; shift += 8) out_.push_back(static_cast<std::uint8_t>(v >> shift));
    }
    void i32(std::int32_t v) { u32(static_cast<std::uint32_t>(v)); }
    void f32(float v) { u32(std::bit_cast<std::uint32_t>(v)); }
    void text(const char (&field)[title_name_field]) { out_.insert(out_.end(), field, field + title_name_field); }

private:
    std::vector<std::uint8_t>& out_;
};

// One visitor per record kind walks the fields in file order, so reading and
// writing cannot drift apart.
template <typename R, typename Io>
void VisitItemRecord(R& r, Io& io) {
    // R is deduced as const when writing and as non-const when reading. The order of these calls
    // is the file layout: 23 four-byte values (92 bytes) and five text fields. A field added,
    // moved or resized here changes the format, and title_item_record_size must agree, because the
    // reader steps from record to record by that constant.
    io.u32(r.key);
    io.text(r.normalPicture);
    io.text(r.hoverPicture);
    io.text(r.pressedPicture);
    io.i32(r.layer);
    io.u32(r.flags);
    // The pointers in a braced list must share one type, so only fields of the same integer type
    // can stand here.
    for (auto* v :
         {&r.columns, &r.rows, &r.maxCells, &r.layout, &r.width, &r.height, &r.stepX, &r.stepY, &r.x, &r.y,
          &r.normalSourceX, &r.normalSourceY, &r.hoverSourceX, &r.hoverSourceY, &r.pressedSourceX, &r.pressedSourceY})
        io.i32(*v);
    io.text(r.scriptFile);
    io.text(r.label);
    for (auto* v : {&r.leftResult, &r.rightResult, &r.flagFilter, &r.pageFilter}) io.i32(*v);
}

template <typename R, typename Io>
void VisitAnimationRecord(R& r, Io& io) {
    // Twelve four-byte values, 48 bytes in all; as with the items, title_animation_record_size
    // must match what is visited here.
    io.u32(r.key);
    io.u32(r.flags);
    io.f32(r.delay);
    io.f32(r.duration);
    io.f32(r.elapsed);
    io.u32(r.type);
    io.u32(r.curve);
    io.u32(r.reverse);
    for (auto* v : {&r.p0, &r.p1, &r.p2, &r.p3}) io.f32(*v);
}

// Adapters: the visitors pass references for reading and values for writing.
struct read_io_t {
    record_reader_t in;
    // The reference binds only to a field of exactly this type, so a record field whose type
    // changes stops compiling here instead of being read wrongly.
    void u32(std::uint32_t& v) { v = in.u32(); }
    void i32(std::int32_t& v) { v = in.i32(); }
    void f32(float& v) { v = in.f32(); }
    void text(char (&f)[title_name_field]) { in.text(f); }
};
struct write_io_t {
    record_writer_t out;
    void u32(std::uint32_t v) { out.u32(v); }
    void i32(std::int32_t v) { out.i32(v); }
    void f32(float v) { out.f32(v); }
    void text(const char (&f)[title_name_field]) { out.text(f); }
};

// The picture folder's sub-folder of the title's pictures.
constexpr std::u16string_view title_picture_folder = u"title\\";
// The data table's picture entry (".png", then ".jpg").
constexpr std::int32_t picture_file_id = 17;
// The longest script file name kept, in UTF-16 units.
constexpr std::size_t script_file_limit = 255;

// Only the start is compared, so a longer text that begins with the marker counts as none too.
bool IsNone(const std::string& text) { return text.starts_with(title_record_none); }

// Zero lets the record through on every page, a positive filter names the single page it belongs
// to, and a negative one the page it is left out of: 3 means only page 3, -3 means each page but
// 3.
bool PassesPageFilter(std::int32_t filter, std::int32_t page) {
    if (filter == 0) return true;
    if (filter > 0) return filter == page;
    return page != -filter;
}

// The cell at (cx, cy) of the grid of the loop indices.
std::pair<std::int32_t, std::int32_t> GridPosition(std::int32_t layout, std::int32_t outer, std::int32_t inner) {
    // The outer loop runs over rows in the rows layout and over columns otherwise, so the pair is
    // swapped to keep x first. On the diagonal, outer 1 and inner 2 give (2, 2), so several cells
    // can share a place. An unknown layout puts all cells at the origin.
    switch (layout) {
    case title_layout::rows:
        return {inner, outer};
    case title_layout::columns:
        return {outer, inner};
    case title_layout::diagonal: {
        const std::int32_t m = std::max(outer, inner);
        return {m, m};
    }
    default:
        return {0, 0};
    }
}

// A cell's rectangle: size times grid position plus the record's offset.
// Worked out in 64 bits and wrapped into 32, so that a damaged record's
// numbers cannot overflow.
TitleRect Cell(std::int32_t step_x, std::int32_t cx, std::int32_t x, std::int32_t step_y, std::int32_t cy,
               std::int32_t y, std::int32_t width, std::int32_t height) {
    // With step 40, grid column 2, offset 10 and width 32, left is 90 and right is 122. The step
    // may differ from the size, which leaves gaps or overlaps between cells.
    const std::int64_t left = std::int64_t(step_x) * cx + x, top = std::int64_t(step_y) * cy + y;
    return {static_cast<std::int32_t>(left), static_cast<std::int32_t>(top), static_cast<std::int32_t>(left + width),
            static_cast<std::int32_t>(top + height)};
}

// Design pixels to back-buffer pixels: each edge is cut toward zero, and the
// size is scaled apart from the origin so cells of one size stay one size.
TitleRect ToBackBuffer(const TitleRect& r, const TitleItemPlacement& p) {
    // The clamp has to come before the cast, since casting a double outside the 32-bit range is
    // undefined. At scale 1.5, -3 becomes -4.5 and then -4.
    auto scaled = [&](std::int64_t v) {
        const double d = std::trunc(static_cast<double>(v) * p.scale);
        return static_cast<std::int32_t>(std::clamp(d, double(INT32_MIN), double(INT32_MAX)));
    };
    TitleRect out;
    out.left = static_cast<std::int32_t>(std::int64_t(scaled(r.left)) + p.originX);
    out.top = static_cast<std::int32_t>(std::int64_t(scaled(r.top)) + p.originY);
    // At scale 1.5 and origin 0, the spans 1 to 4 and 2 to 5 become 1 to 5 and 3 to 7, both 4
    // wide. Scaling the right edges directly would give 1 to 6 and 3 to 7, widths of 5 and 4.
    out.right = static_cast<std::int32_t>(std::int64_t(out.left) + scaled(std::int64_t(r.right) - r.left));
    out.bottom = static_cast<std::int32_t>(std::int64_t(out.top) + scaled(std::int64_t(r.bottom) - r.top));
    return out;
}

// Loads "title\" + name from the picture folder; null when it cannot be read.
graphics::texture_ptr LoadTitlePicture(const std::string& name) {
    std::u16string file(title_picture_folder);
    file += platform::text::utf8_to_utf16(name);
    const std::u16string path = CreateFileName(DataFileNames, picture_file_id, file.c_str());
    if (path.empty()) return nullptr;
    graphics::D3DTexture* loaded = nullptr;
    // Both the result code and the pointer are checked, so a call that reports success without a
    // texture also counts as a failure.
    if (platform::gpu::failed(graphics::LoadTexture(path.c_str(), &loaded, 0, 0, 0, 0)) || !loaded) return nullptr;
    return graphics::TakeTexture(loaded);
}

// Moves a source area so that it starts inside the picture (the remainder
// takes the sign of the offset, as C's % does); its size stays.
void WrapSource(TitleRect& r, const graphics::D3DTexture& picture) {
    // The size must be taken before the origin moves, because the right and bottom edges are
    // rebuilt from it.
    const std::int64_t width = std::int64_t(r.right) - r.left, height = std::int64_t(r.bottom) - r.top;
    // The test keeps the remainder from dividing by zero. In a picture 256 wide, 300 to 364
    // becomes 44 to 108, while a left edge of -300 becomes -44.
    if (picture.image_width > 0) r.left %= picture.image_width;
    if (picture.image_height > 0) r.top %= picture.image_height;
    r.right = static_cast<std::int32_t>(r.left + width);
    r.bottom = static_cast<std::int32_t>(r.top + height);
}

}  // namespace

// Stops at the first zero, or takes the full field when there is none, so an unterminated field is
// never read past its end.
std::string TitleRecordText(const char (&field)[title_name_field]) {
    const char* end = std::find(field, field + title_name_field, '\0');
    return std::string(field, end);
}

bool SetTitleRecordText(char (&field)[title_name_field], std::string_view text) {
    // The text must leave room for one closing zero, and a zero inside it would cut it short when
    // read back. A refused text leaves the field as it was.
    if (text.size() >= title_name_field || text.find('\0') != std::string_view::npos) return false;
    // Clearing the whole field first keeps the tail of a longer old text from being written to the
    // file, since the writer stores every byte of the field.
    std::fill(std::begin(field), std::end(field), '\0');
    std::copy(text.begin(), text.end(), field);
    return true;
}

std::vector<TitleItemRecord> ReadTitleItemRecords(std::span<const std::uint8_t> bytes) {
    // The division rounds down, so bytes after the last whole record are ignored and input shorter
    // than one record gives an empty list.
    std::vector<TitleItemRecord> records(bytes.size() / title_item_record_size);
    for (std::size_t i = 0; i < records.size(); ++i) {
        read_io_t io{record_reader_t(bytes.data() + i * title_item_record_size)};
        VisitItemRecord(records[i], io);
    }
    return records;
}

// Unlike the item reader, this one may return fewer records than the bytes hold, so a position in
// the result need not be the position in the file.
std::vector<TitleAnimationRecord> ReadTitleAnimationRecords(std::span<const std::uint8_t> bytes) {
    std::vector<TitleAnimationRecord> records;
    const std::size_t count = bytes.size() / title_animation_record_size;
    records.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        TitleAnimationRecord r;
        read_io_t io{record_reader_t(bytes.data() + i * title_animation_record_size)};
        VisitAnimationRecord(r, io);
        // The easing table has no entry for it: the drawing would index past
        // the table.
        if (r.curve >= title_easing_count) {
            LogPrintfA("Title: animation record %d names curve %u; dropped.", static_cast<std::int32_t>(i), r.curve);
            continue;
        }
        records.push_back(r);
    }
    return records;
}

std::u16string TitleDataFilePath(const char* name) {
    if (!name || !*name) return {};
    // Zeroed beforehand, so the name passed on is an empty string if the conversion writes
    // nothing. The name is read in the thread's ANSI code page, whereas picture and script names
    // inside the records are UTF-8.
    char16_t wide[TRANS_CODE::wide_buffer_size] = {};
    (void)TRANS_CODE::ToWideBuffer(TRANS_CODE::CP_THREAD_ACP, name, wide);
    return CreateFileName(DataFileNames, title_data_file_id, static_cast<const char16_t*>(wide));
}

void WriteTitleItemRecord(std::vector<std::uint8_t>& out, const TitleItemRecord& record) {
    write_io_t io{record_writer_t(out)};
    VisitItemRecord(record, io);
}

// The curve is not checked on writing, but ReadTitleAnimationRecords drops a record whose curve is
// title_easing_count or more.
void WriteTitleAnimationRecord(std::vector<std::uint8_t>& out, const TitleAnimationRecord& record) {
    write_io_t io{record_writer_t(out)};
    VisitAnimationRecord(record, io);
}

// Turns each record that passes the page filter into a grid of cells and appends one item per
// accepted cell. The first picture that cannot be loaded ends the whole call with false, leaving
// later cells and records undone; the items already appended stay in the list.
bool AppendTitleItems(std::vector<std::unique_ptr<TitleItem>>& items, std::span<const TitleItemRecord> records,
                      std::span<const TitleAnimationRecord> animations, const TitleItemPlacement& placement) {
    for (const TitleItemRecord& record : records) {
        if (!PassesPageFilter(record.pageFilter, placement.page)) continue;
        // Running values for this record: they start at the record's codes and move on cell by
        // cell, so each cell reports a result of its own.
        std::int32_t leftCode = record.leftResult, rightCode = record.rightResult;
        std::int32_t flagIndex = placement.page == 0 ? -1 : record.leftResult;

        const std::string names[title_picture_count] = {TitleRecordText(record.normalPicture),
                                                        TitleRecordText(record.hoverPicture),
                                                        TitleRecordText(record.pressedPicture)};
        const std::int32_t source_x[title_picture_count] = {record.normalSourceX, record.hoverSourceX,
                                                            record.pressedSourceX};
        const std::int32_t source_y[title_picture_count] = {record.normalSourceY, record.hoverSourceY,
                                                            record.pressedSourceY};
        const std::string script = TitleRecordText(record.scriptFile);
        const std::string label = TitleRecordText(record.label);
        std::u16string script_file;
        if (IsNone(script)) {
            script_file = title_script_file;
        } else {
            script_file = platform::text::utf8_to_utf16(script);
            if (script_file.size() > script_file_limit) script_file.resize(script_file_limit);
        }

        // This choice must match GridPosition: the rows layout fills a row from left to right
        // before going down, the others walk each column first. The order decides which codes and
        // flags a cell gets.
        const bool by_rows = record.layout == title_layout::rows;
        const std::int32_t outer_count = by_rows ? record.rows : record.columns;
        const std::int32_t inner_count = by_rows ? record.columns : record.rows;
        // A 3 by 4 grid with maxCells 10 makes 10 cells. Negative counts are taken as zero, and a
        // zero or negative maxCells makes no cells. The product is formed in 64 bits so that large
        // counts cannot overflow before the limit applies.
        const std::int64_t wanted =
            std::min<std::int64_t>(record.maxCells, std::int64_t(std::max(outer_count, 0)) * std::max(inner_count, 0));
        const auto cell_count = static_cast<std::int32_t>(std::min<std::int64_t>(wanted, title_item_cell_limit));
        if (wanted > title_item_cell_limit)
            LogPrintfA("Title: item record (key %u, %d x %d, maxCells %d) makes more than %d cells; cut.", record.key,
                       record.columns, record.rows, record.maxCells, title_item_cell_limit);
        std::int32_t processed = 0;
        for (std::int32_t o = 0; o < outer_count && processed < cell_count; ++o) {
            for (std::int32_t i = 0; i < inner_count && processed < cell_count; ++i) {
                // Counted before the flag test, so maxCells limits the grid places visited, not
                // the items made.
                ++processed;
                const auto [cx, cy] = GridPosition(record.layout, o, i);
                bool create = true;
                std::int32_t cell_flag_index = -1;
                if (record.flagFilter != title_flag_none) {
                    const std::int32_t state = TitleFlagState(flagIndex);
                    // Only the filter's low byte is compared with the state; the filter's higher
                    // bits do not affect the match.
                    create = state == (record.flagFilter & 0xFF);
                    cell_flag_index = flagIndex;
                    // Moves on for refused cells too, which keeps each flag tied to its grid
                    // place. On a page other than 0 with leftResult 20, the third cell tests flag
                    // 22 whatever the first two gave.
                    ++flagIndex;
                }
                if (create) {
                    auto item = std::make_unique<TitleItem>();
                    item->key = record.key;
                    item->layer = record.layer;
                    item->flags = record.flags;
                    item->rect = ToBackBuffer(
                        Cell(record.stepX, cx, record.x, record.stepY, cy, record.y, record.width, record.height),
                        placement);
                    // Locked cells cannot be chosen with the left button.
                    item->leftResult = record.flagFilter == title_flag_locked ? -1 : leftCode;
                    item->rightResult = rightCode;
                    item->flagIndex = cell_flag_index;
                    item->scriptFile = script_file;
                    item->label = IsNone(label) ? std::string() : label;
                    for (std::size_t k = 0; k < title_picture_count; ++k) {
                        item->pictureNames[k] = IsNone(names[k]) ? std::string() : names[k];
                        // Source cells lie edge to edge, spaced by the cell's size and not by the
                        // step, and stay in unscaled picture pixels. With width 64, column 2 and
                        // source offset 10, the area runs from 138 to 202.
                        item->sourceRects[k] = Cell(record.width, cx, source_x[k], record.height, cy, source_y[k],
                                                    record.width, record.height);
                    }
                    for (std::size_t k = 0; k < title_picture_count; ++k) {
                        // A picture marked none, or a field left blank, is allowed: its slot stays
                        // empty and does not count as a failed load.
                        if (item->pictureNames[k].empty()) continue;
                        item->pictures[k] = LoadTitlePicture(item->pictureNames[k]);
                        if (!item->pictures[k]) return false;  // the item goes; those before it stay
                        // Needs the loaded picture's size, so it cannot move ahead of the load.
                        WrapSource(item->sourceRects[k], *item->pictures[k]);
                    }
                    // The key joins animations to items. Each cell of the record receives every
                    // match, in the order given.
                    for (const TitleAnimationRecord& a : animations)
                        if (a.key == item->key) item->animations.push_back(a);
                    items.push_back(std::move(item));
                }
                // The codes advance even when the flag test refused the cell: with leftResult 100
                // the third cell carries 102 whether or not the second was made. A code of -1 is
                // not counted up, so it stays -1 for the entire grid.
                if (leftCode != -1) ++leftCode;
                if (rightCode != -1) ++rightCode;
            }
        }
    }
    // Also reached when no record passed the filters, so true does not mean that an item was
    // added.
    return true;
}

}  // namespace menus
