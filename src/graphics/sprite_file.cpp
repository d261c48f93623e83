/*
 * Parses SPA and SPX sprite files into sprite_file_t, writes them back, and builds the SpriteData
 * used at run time. LoadSpriteFile runs the load path: ReadSpriteFile checks and splits the bytes,
 * the textures are loaded from the sprite's own folder, and BuildSpriteData lays out the cells and
 * compiles each animation script into one shared block of 16-bit command words. The reader and
 * writer share the size constants and version tests, so a format change must reach both.
 * SpriteData objects also sit in a process-wide cache keyed by upper-cased name, which holds plain
 * pointers and which they leave when renamed or destroyed.
 */
#include "graphics/sprite_file.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "app/ds_sound.h"
#include "app/settings.h"
#include "files/binvalue.h"
#include "files/file_names.h"
#include "graphics/d3d_texture.h"
#include "olib/log_stream.h"
#include "platform/codepage.h"

namespace graphics {
namespace {

// On-disk record sizes. They must equal the sum of the fields read and written below: the header
// is four signature bytes plus four 16-bit counts, a texture is a 252-byte name plus a 32-bit
// blend, and an animation is a 32-byte name plus a 16-bit offset and length.
constexpr std::size_t header_bytes = 12, table_bytes = 24, texture_bytes = 256, texture_name_bytes = 252,
                      cell_bytes = 16, extension_bytes = 28, animation_bytes = 36, animation_name_bytes = 32;
// Marks an unused slot in the fixed two-slot point lists of version 3.
constexpr std::int32_t point_list_stop = 0x7FFF7FFF;

// Reads little-endian fields; a read past the end fails the cursor for good.
class cursor_t {
public:
    explicit cursor_t(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    bool seek(std::size_t at) {
        // A position equal to the size is accepted, so an empty section may start at the very end.
        // This keeps pos_ from ever passing the size, which the subtractions in has() and left()
        // rely on.
        if (at > bytes_.size()) ok_ = false;
        else pos_ = at;
        return ok_;
    }
    // Compares with what remains instead of adding n to pos_, so a huge n cannot wrap around and
    // pass.
    bool has(std::size_t n) const { return ok_ && n <= bytes_.size() - pos_; }
    std::size_t left() const { return ok_ ? bytes_.size() - pos_ : 0; }
    const std::uint8_t* take(std::size_t n) {
        if (!has(n)) {
            ok_ = false;
            return nullptr;
        }
        const std::uint8_t* p = bytes_.data() + pos_;
        pos_ += n;
        return p;
    }
    template <typename T>
    T read() {
        // A failed read yields zero rather than garbage, so callers can read a batch of fields and
        // test ok() once afterwards.
        T v{};
        if (const std::uint8_t* p = take(sizeof(T))) std::memcpy(&v, p, sizeof(T));
        return v;
    }
    bool ok() const { return ok_; }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t pos_ = 0;
    bool ok_ = true;
};

// A NUL-terminated name within a fixed field; nothing when it has no NUL.
std::optional<std::string> fixed_name(const std::uint8_t* field, std::size_t size) {
    const void* nul = std::memchr(field, 0, size);
    if (!nul) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(field), static_cast<const std::uint8_t*>(nul) - field);
}

// SPX allows versions 0, 3, 4 and 5; SPA allows 2 to 5.
bool known_version(bool spx, int version) {
    return spx ? (version == 0 || version >= 3) && version <= 5 : version >= 2 && version <= 5;
}
bool has_point_lists(int version) { return version >= 3; }
// From version 4 a list is a 32-bit count followed by its values; version 3 stores exactly two
// slots per list.
bool counted_point_lists(int version) { return version >= 4; }

}  // namespace

// Puts x in the low half and y in the high half. Going through uint16_t stops a negative x from
// sign-extending over y: {-1, 2} packs to 0x0002FFFF, and UnpackSpritePoint turns that back into
// {-1, 2}.
std::int32_t PackSpritePoint(sprite_point_t point) {
    return std::int32_t(std::uint32_t(std::uint16_t(point.x)) | std::uint32_t(std::uint16_t(point.y)) << 16);
}

sprite_point_t UnpackSpritePoint(std::int32_t value) {
    const auto bits = std::uint32_t(value);
    return {std::int16_t(std::uint16_t(bits & 0xFFFFu)), std::int16_t(std::uint16_t(bits >> 16))};
}

// Without a section table the sections are read back to back, so textures, point lists, cells and
// animations must be consumed in exactly this order. Version 5 seeks to each section by its offset
// instead. On failure error holds the reason and no partial file is returned.
std::optional<sprite_file_t> ReadSpriteFile(std::span<const std::uint8_t> bytes, std::string& error) {
    auto fail = [&](const char* why) {
        error = why;
        return std::nullopt;
    };
    // Guarantees that the signature and the four counts below can be read, and that the size minus
    // header_bytes cannot wrap later.
    if (bytes.size() < header_bytes) return fail("shorter than its header");
    sprite_file_t file;
    if (std::memcmp(bytes.data(), "SPA", 3) == 0) file.spx = false;
    else if (std::memcmp(bytes.data(), "SPX", 3) == 0) file.spx = true;
    else return fail("not a sprite file");
    file.version = bytes[3] - '0';
    if (bytes[3] < '0' || !known_version(file.spx, file.version)) return fail("unknown version");

    cursor_t c(bytes);
    c.seek(4);
    const std::int16_t textures = c.read<std::int16_t>(), cells = c.read<std::int16_t>(),
                       point_lists = c.read<std::int16_t>(), animations = c.read<std::int16_t>();
    // The counts are signed on disk. Rejecting negatives here keeps the casts to size_t below from
    // turning them into enormous sizes.
    if (textures < 0 || cells < 0 || point_lists < 0 || animations < 0) return fail("negative count");
    if (std::size_t(textures) > sprite_max_textures) return fail("more than 256 textures");

    std::uint32_t at_textures = header_bytes, at_points = 0, at_cells = 0, at_extension = 0, at_animations = 0;
    const bool table = file.version == 5;
    if (table) {
        std::uint32_t entry[6];
        for (std::uint32_t& e : entry) e = c.read<std::uint32_t>();
        if (!c.ok()) return fail("section table cut short");
        // The first entry is the table's own size. A larger table than the 24 bytes known here is
        // accepted, because the sections are found through their offsets.
        if (entry[0] < table_bytes || entry[0] > bytes.size() - header_bytes) return fail("bad section table size");
        for (int i = 1; i < 6; ++i)
            if (entry[i] > bytes.size()) return fail("section offset beyond the file");
        at_textures = entry[1];
        at_points = entry[2];
        at_cells = entry[3];
        at_extension = entry[4];
        at_animations = entry[5];
        // Offset 0 is where the signature lies, so it can stand for an absent extension.
        file.has_cell_extension = at_extension != 0;
    }

    c.seek(at_textures);
    // Checking the whole block once means take() cannot return null inside the loop.
    if (!c.has(std::size_t(textures) * texture_bytes)) return fail("texture records beyond the file");
    for (int i = 0; i < textures; ++i) {
        const std::uint8_t* record = c.take(texture_bytes);
        auto name = fixed_name(record, texture_name_bytes);
        if (!name) return fail("texture name without end");
        std::int32_t blend;
        std::memcpy(&blend, record + texture_name_bytes, 4);
        file.textures.push_back({std::move(*name), blend});
    }

    if (has_point_lists(file.version)) {
        // Without a table the cursor already stands just past the last texture record.
        if (table) c.seek(at_points);
        for (int i = 0; i < point_lists; ++i) {
            std::vector<std::int32_t> values;
            if (counted_point_lists(file.version)) {
                const std::uint32_t n = c.read<std::uint32_t>();
                // The count is checked before resize, so a corrupt value cannot cause a huge
                // allocation; dividing what is left avoids the overflow that n * 4 could have.
                if (!c.ok() || n > c.left() / 4) return fail("point list beyond the file");
                values.resize(n);
                for (std::int32_t& v : values) v = c.read<std::int32_t>();
            } else {
                // Both slots are always consumed, even if the first is a stop. Slots 7 and stop
                // give {7}; a stop in the first slot gives an empty list whatever the second
                // holds.
                const std::int32_t a = c.read<std::int32_t>(), b = c.read<std::int32_t>();
                if (a != point_list_stop) {
                    values.push_back(a);
                    if (b != point_list_stop) values.push_back(b);
                }
            }
            if (!c.ok()) return fail("point lists beyond the file");
            file.point_lists.push_back(std::move(values));
        }
    }

    if (table) c.seek(at_cells);
    if (!c.has(std::size_t(cells) * cell_bytes)) return fail("cell records beyond the file");
    for (int i = 0; i < cells; ++i) {
        sprite_file_t::cell_t cell;
        cell.texture = c.read<std::uint16_t>();
        cell.pattern = c.read<std::uint16_t>();
        cell.x = c.read<std::int16_t>();
        cell.y = c.read<std::int16_t>();
        cell.width = c.read<std::int16_t>();
        cell.height = c.read<std::int16_t>();
        cell.offset_x = c.read<std::int16_t>();
        cell.offset_y = c.read<std::int16_t>();
        // BuildSpriteData copies this index unchecked, so it has to be valid from here on. A file
        // with cells but no textures fails here.
        if (cell.texture >= textures) return fail("cell texture index beyond the textures");
        file.cells.push_back(cell);
    }

    if (file.has_cell_extension) {
        c.seek(at_extension);
        // The extension carries its own count, which need not match the number of cells; entries
        // are matched to cells later, in BuildSpriteData.
        const std::uint32_t n = c.read<std::uint32_t>();
        if (!c.ok() || n > c.left() / extension_bytes) return fail("cell extension beyond the file");
        for (std::uint32_t i = 0; i < n; ++i) {
            sprite_file_t::cell_extension_t e;
            e.pattern = c.read<std::uint16_t>();
            e.index = c.read<std::uint16_t>();
            for (float& r : e.rotation) r = c.read<float>();
            for (float& s : e.scale) s = c.read<float>();
            file.cell_extensions.push_back(e);
        }
    }

    if (table) c.seek(at_animations);
    if (!c.has(std::size_t(animations) * animation_bytes)) return fail("animation records beyond the file");
    for (int i = 0; i < animations; ++i) {
        const std::uint8_t* record = c.take(animation_bytes);
        auto name = fixed_name(record, animation_name_bytes);
        if (!name) return fail("animation name without end");
        std::uint16_t offset, length;
        std::memcpy(&offset, record + 32, 2);
        std::memcpy(&length, record + 34, 2);
        // Script offsets count from the start of the file, not from the animation section.
        // Widening to size_t keeps the sum of two 16-bit values from wrapping.
        if (std::size_t(offset) + length > bytes.size()) return fail("script beyond the file");
        file.animations.push_back(
            {std::move(*name), std::string(reinterpret_cast<const char*>(bytes.data()) + offset, length)});
    }
    return file;
}

namespace {
// The counterpart of cursor_t: appends values in memory order, so what it writes is what cursor_t
// reads back on the same machine.
class writer_t {
public:
    template <typename T>
    void put(T v) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(&v);
        bytes.insert(bytes.end(), p, p + sizeof(T));
    }
    // The name must not be longer than size, or the padding count would wrap. WriteSpriteFile
    // checks the names first, and its stricter limit also leaves room for a closing NUL.
    void put_fixed(const std::string& s, std::size_t size) {
        bytes.insert(bytes.end(), s.begin(), s.end());
        bytes.insert(bytes.end(), size - s.size(), 0);
    }
    std::vector<std::uint8_t> bytes;
};
}  // namespace

// Most checks come before the first byte is written. They refuse content the chosen version cannot
// store, so data is not silently dropped or changed when the file is read back.
std::optional<std::vector<std::uint8_t>> WriteSpriteFile(const sprite_file_t& file, std::string& error) {
    auto fail = [&](std::string why) {
        error = std::move(why);
        return std::nullopt;
    };
    if (!known_version(file.spx, file.version)) return fail("no such version");
    // The counts go into signed 16-bit fields, and the reader rejects negative ones, hence the
    // limit of 0x7FFF.
    if (file.textures.size() > sprite_max_textures || file.cells.size() > 0x7FFF ||
        file.point_lists.size() > 0x7FFF || file.animations.size() > 0x7FFF)
        return fail("too many records");
    if (!has_point_lists(file.version) && !file.point_lists.empty()) return fail("this version has no point lists");
    if (file.version != 5 && (file.has_cell_extension || !file.cell_extensions.empty()))
        return fail("only version 5 has a cell extension");
    // A name needs one byte for its NUL, so 251 characters is the longest here and 31 for
    // animations. An embedded NUL would cut the name short on reading.
    for (const auto& t : file.textures)
        if (t.name.size() >= texture_name_bytes || t.name.find('\0') != std::string::npos)
            return fail("texture name too long: " + t.name);
    for (const auto& a : file.animations)
        if (a.name.size() >= animation_name_bytes || a.name.find('\0') != std::string::npos)
            return fail("animation name too long: " + a.name);
    if (!counted_point_lists(file.version))
        for (const auto& p : file.point_lists) {
            if (p.size() > 2) return fail("version 3 point lists hold at most two values");
            // The reader would take this value for the end of the list.
            if (std::find(p.begin(), p.end(), point_list_stop) != p.end())
                return fail("version 3 point lists cannot hold the value 0x7FFF7FFF");
        }

    writer_t w;
    w.bytes.insert(w.bytes.end(), {'S', 'P', std::uint8_t(file.spx ? 'X' : 'A'), std::uint8_t('0' + file.version)});
    w.put(std::int16_t(file.textures.size()));
    w.put(std::int16_t(file.cells.size()));
    w.put(std::int16_t(file.point_lists.size()));
    w.put(std::int16_t(file.animations.size()));
    const bool table = file.version == 5;
    // The first entry is the table's own size. The fifth stays 0 unless an extension is written,
    // which the reader takes as having none.
    std::uint32_t entry[6] = {table_bytes, 0, 0, 0, 0, 0};
    // Reserves the table's place with zeros. The offsets are known only after the sections are
    // written, so the table is copied in at the end.
    if (table) w.bytes.resize(header_bytes + table_bytes);

    entry[1] = std::uint32_t(w.bytes.size());
    for (const auto& t : file.textures) {
        w.put_fixed(t.name, texture_name_bytes);
        w.put(t.blend);
    }
    entry[2] = std::uint32_t(w.bytes.size());
    for (const auto& p : file.point_lists) {
        if (counted_point_lists(file.version)) {
            w.put(std::uint32_t(p.size()));
            for (std::int32_t v : p) w.put(v);
        } else {
            // Pads a short list with stops: {7} becomes 7 and stop, an empty list two stops.
            w.put(p.size() > 0 ? p[0] : point_list_stop);
            w.put(p.size() > 1 ? p[1] : point_list_stop);
        }
    }
    entry[3] = std::uint32_t(w.bytes.size());
    for (const auto& c : file.cells) {
        if (c.texture >= file.textures.size()) return fail("cell texture index beyond the textures");
        for (std::uint16_t v : {c.texture, c.pattern}) w.put(v);
        for (std::int16_t v : {c.x, c.y, c.width, c.height, c.offset_x, c.offset_y}) w.put(v);
    }
    // A set flag with no entries still writes a section with count 0, so the flag survives a round
    // trip.
    if (file.has_cell_extension || !file.cell_extensions.empty()) {
        entry[4] = std::uint32_t(w.bytes.size());
        w.put(std::uint32_t(file.cell_extensions.size()));
        for (const auto& e : file.cell_extensions) {
            w.put(e.pattern);
            w.put(e.index);
            for (float r : e.rotation) w.put(r);
            for (float s : e.scale) w.put(s);
        }
    }
    entry[5] = std::uint32_t(w.bytes.size());
    // Scripts follow the last animation record, so their place is computed ahead. With two
    // animations whose records start at 100, the first script lies at 172; if it is 10 bytes long,
    // the second lies at 182.
    std::size_t script_at = w.bytes.size() + file.animations.size() * animation_bytes;
    for (const auto& a : file.animations) {
        // Both offset and length are 16-bit fields. Limiting the end of each script as well keeps
        // both within range.
        if (script_at + a.script.size() > 0xFFFF || a.script.size() > 0xFFFF)
            return fail("scripts must lie within the first 64 KiB");
        w.put_fixed(a.name, animation_name_bytes);
        w.put(std::uint16_t(script_at));
        w.put(std::uint16_t(a.script.size()));
        script_at += a.script.size();
    }
    // Must keep the order of the records above, because their offsets were summed in that order.
    for (const auto& a : file.animations) w.bytes.insert(w.bytes.end(), a.script.begin(), a.script.end());
    if (table) std::memcpy(w.bytes.data() + header_bytes, entry, sizeof entry);
    // The explicit move is needed because a member of a local object is not moved implicitly on
    // return.
    return std::move(w.bytes);
}

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }
// Spaces (everything up to and including the space) and commas part items.
bool is_gap(char c) { return static_cast<unsigned char>(c) <= ' ' || c == ','; }

// Compiles one script in a single pass and serves for one run() only, since that moves the result
// out. An item method consumes its text and returns false only for a bad item; running out of room
// is flagged in out_.overflow, and the method then returns true. For example "s100p1-3" becomes
// step_duration, 100, pattern_list, 1, 2, 3, list_end, with 3 steps lasting 300 ms.
class script_compiler_t {
public:
    script_compiler_t(std::string_view text, bool spx, sprite_cue_loader_t* cues, std::size_t budget)
        : t_(text), spx_(spx), cues_(cues), budget_words_(budget / 2) {}

    sprite_script_t run() {
        for (;;) {
            skip_gaps();
            if (end()) break;
            const char c = lower(t_[i_]);
            bool ok = true;
            if (c == 'm') ok = move();
            else if (c == 's') ok = step();
            else if (c == 'p') ok = pattern_list();
            else ok = false;
            // Tested before ok so that overflow stays distinct from a bad item: the words are kept
            // and the caller sees the flag.
            if (out_.overflow) break;
            if (!ok) {
                // Deliberate: a bad item empties the whole animation but keeps
                // what it counted, as the scripts have always been read.
                out_.words.clear();
                break;
            }
        }
        return std::move(out_);
    }

private:
    bool end() const { return i_ >= t_.size(); }
    void skip_gaps() {
        while (!end() && is_gap(t_[i_])) ++i_;
    }
    // The only place that adds words, so the budget holds for the whole stream. Callers chain
    // calls with && to stop at the first word that does not fit.
    bool emit(std::uint16_t w) {
        if (out_.words.size() >= budget_words_) {
            out_.overflow = true;
            return false;
        }
        out_.words.push_back(w);
        return true;
    }
    // Digits with at most one "." followed by a digit, optionally signed; no
    // digits read as 0.
    double number(bool signed_) {
        double sign = 1;
        if (signed_ && !end() && t_[i_] == '-') {
            sign = -1;
            ++i_;
        }
        std::int64_t value = 0;
        // Digits are gathered as one integer and the fraction digits counted: 12.50 gathers 1250
        // with a count of 2, then is divided by ten twice.
        int fraction = 0;
        bool point = false;
        while (!end()) {
            const char c = t_[i_];
            if (is_digit(c)) {
                if (value < 100000000000LL) {  // beyond that the digits change nothing the 16-bit fields keep
                    value = value * 10 + (c - '0');
                    if (point) ++fraction;
                }
                ++i_;
            } else if (c == '.' && !point && i_ + 1 < t_.size() && is_digit(t_[i_ + 1])) {
                point = true;
                ++i_;
            } else {
                break;
            }
        }
        double v = double(value);
        while (fraction-- > 0) v /= 10;
        return sign * v;
    }
    // Truncates toward zero and keeps the low 16 bits, so -1.5 becomes 0xFFFF and 70000 becomes
    // 4464.
    static std::uint16_t word16(double v) { return std::uint16_t(std::int64_t(std::trunc(v)) & 0xFFFF); }
    // Splits the float's four bytes into two words in memory order; a reader of the stream must
    // join them the same way.
    bool emit_float(float f) {
        std::uint16_t w[2];
        std::memcpy(w, &f, 4);
        return emit(w[0]) && emit(w[1]);
    }

    // SPA scripts give two coordinates stored as words, SPX scripts three stored as floats. The
    // first number must touch the letter, since no gap is skipped before it, and a missing number
    // counts as 0. In an SPA script "m10,-5" gives move, 10, 0xFFFB.
    bool move() {
        ++i_;
        double v[3] = {0, 0, 0};
        v[0] = number(true);
        const int n = spx_ ? 3 : 2;
        for (int k = 1; k < n; ++k) {
            skip_gaps();
            v[k] = number(true);
        }
        if (!emit(sprite_command::move)) return true;
        if (spx_) {
            for (int k = 0; k < 3; ++k)
                if (!emit_float(float(v[k]))) return true;
        } else {
            emit(word16(v[0])) && emit(word16(v[1]));
        }
        return true;
    }
    bool step() {
        ++i_;
        // The duration stays in force for the patterns that follow, across lists, until the next s
        // item.
        step_ms_ = word16(number(true));
        emit(sprite_command::step_duration) && emit(step_ms_);
        return true;
    }
    // False for a number the stream cannot hold as a pattern.
    bool pattern(std::int64_t number) {
        // Patterns share the word stream with commands, so a value from first_control upward would
        // be taken for a command. Only a pattern that was actually emitted adds to the duration
        // and step count.
        const std::uint16_t w = std::uint16_t(number & 0xFFFF);
        if (w >= sprite_command::first_control) return false;
        if (!emit(w)) return true;
        out_.duration_ms += step_ms_;
        ++out_.steps;
        return true;
    }
    bool pattern_list() {
        ++i_;
        if (!emit(sprite_command::pattern_list)) return true;
        // Starts at 0, so a list that opens with a range, as in "p-3", yields 1, 2, 3.
        std::int64_t previous = 0;
        for (;;) {
            skip_gaps();
            if (end()) break;
            const char c = t_[i_];
            if (is_digit(c)) {
                previous = std::int64_t(std::trunc(number(false)));
                if (!pattern(previous)) return false;
            } else if (c == '-') {
                // A dash continues from the previous number, which is already in the stream:
                // "1-3-5" yields 1 to 5 without repeats. A range that does not rise adds nothing,
                // yet its end becomes the new previous: "5-3-6" yields 5, 4, 5, 6.
                ++i_;
                bool negative = false;
                if (!end() && t_[i_] == '-') {
                    negative = true;
                    ++i_;
                }
                std::int64_t last = std::int64_t(std::trunc(number(false)));
                if (negative) last = -last;
                // pattern() returns true on overflow, so the loop needs its own test or a huge
                // range would keep spinning after the budget is spent.
                for (std::int64_t k = previous + 1; k <= last && !out_.overflow; ++k)
                    if (!pattern(k)) return false;
                previous = last;
            } else if (is_letter(c) && lower(c) != 's' && lower(c) != 'p' && lower(c) != 'm' && lower(c) != 'n') {
                ++i_;
                // Labels ignore case and are stored as 0 for a, 1 for b and so on. The letters s,
                // p and m are left out because they start the next item and so end the list; n
                // ends it too, and run() then rejects it.
                emit(sprite_command::label) && emit(std::uint16_t(lower(c) - 'a'));
            } else if (c == '(') {
                // An unclosed parenthesis takes the rest of the text as the name and ends the
                // script there.
                const std::size_t close = t_.find(')', i_ + 1);
                const std::string_view name =
                    t_.substr(i_ + 1, close == std::string_view::npos ? std::string_view::npos : close - i_ - 1);
                i_ = close == std::string_view::npos ? t_.size() : close + 1;
                // With no loader, or when the cue fails to load, no words are written and the list
                // carries on, so a lost sound does not spoil the animation.
                const int index = cues_ ? cues_->load_cue(name) : -1;
                if (index >= 0) emit(sprite_command::sound_cue) && emit(std::uint16_t(index));
            } else {
                // The character is left unread; run() decides whether it starts another item or is
                // an error.
                break;
            }
            if (out_.overflow) return true;
        }
        emit(sprite_command::list_end);
        return true;
    }

    // A view only, so the text must outlive the compiler.
    std::string_view t_;
    std::size_t i_ = 0;
    bool spx_;
    sprite_cue_loader_t* cues_;
    std::size_t budget_words_;
    std::uint16_t step_ms_ = sprite_default_step_ms;
    sprite_script_t out_;
};

using sprite_cache_t = std::unordered_multimap<std::u16string, SpriteData*>;
// A multimap, so several sprites may be filed under one key. It takes no references; the
// SpriteData destructor removes its entry, so a lookup does not find a destroyed sprite.
sprite_cache_t& sprite_cache() {
    static sprite_cache_t cache;
    return cache;
}

// Cues load their sound through the sound device, when there is one.
class device_cues_t final : public sprite_cue_loader_t {
public:
    explicit device_cues_t(SpriteData& data) : data_(data) {}
    int load_cue(std::string_view name) override {
        // Keeps the index within the sound slots; further cues are dropped like any that fail to
        // load.
        if (data_.sound_count >= std::int32_t(sprite_max_sounds)) return -1;
        std::lock_guard lock(shell::SoundLock());
        shell::DirectSound* sound_device = shell::GetDirectSound();
        if (!sound_device) return -1;
        std::u16string wide;
        if (!platform::codepage::to_utf16(platform::codepage::thread_ansi(), name, wide).ok) return -1;
        const std::u16string path = CreateFileName(DataFileNames, 8, wide.c_str());
        if (path.empty()) return -1;
        shell::DSSound* sound = nullptr;
        if (sound_device->CreateWaveBuffer(path.c_str(), sound, 0x88, 0, 1.0f) < 0 || !sound) return -1;
        // The count grows only after the slot is filled, so the destructor can release exactly the
        // first sound_count slots. The returned index is the one written into the command stream.
        data_.sounds[std::size_t(data_.sound_count)] = sound;
        return data_.sound_count++;
    }

private:
    SpriteData& data_;
};

// Changes only ASCII letters, leaving other bytes as they are. Lookups in name_map need keys
// folded the same way.
std::string upper_narrow(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return out;
}

}  // namespace

// The budget is in bytes and does not cover the end command, which BuildSpriteData appends itself.
// An odd budget rounds down, so 7 bytes allow 3 words.
sprite_script_t CompileSpriteScript(std::string_view text, bool spx, sprite_cue_loader_t* cues,
                                    std::size_t budget_bytes) {
    return script_compiler_t(text, spx, cues, budget_bytes).run();
}

// Each animation becomes one part of data.commands: a length word, the padded name, the compiled
// words and an end command. On false, data is left partly filled.
bool BuildSpriteData(const sprite_file_t& file, SpriteData& data, sprite_cue_loader_t* cues) {
    data.is_3d = file.spx ? 1 : 0;
    data.texture_count = std::int32_t(file.textures.size());
    data.cell_count = std::int32_t(file.cells.size());
    data.point_list_count = std::int32_t(file.point_lists.size());
    data.animation_count = std::int32_t(file.animations.size());
    for (std::size_t i = 0; i < file.textures.size(); ++i) data.blend_kinds[i] = file.textures[i].blend;
    data.point_lists = file.point_lists;

    data.cells.clear();
    for (const auto& r : file.cells) {
        SpriteCell cell;
        cell.pattern = r.pattern;
        cell.texture = r.texture;
        cell.offset_x = r.offset_x;
        cell.offset_y = r.offset_y;
        // Turns position and size into edges: x 10, y 20, width 32, height 16 becomes {10, 20, 42,
        // 36}.
        cell.source = {r.x, r.y, r.x + r.width, r.y + r.height};
        data.cells.push_back(cell);
    }
    // An entry names a pattern and a place counted from that pattern's first cell. With cell
    // patterns 5, 5, 5, 7, an entry for pattern 5 at index 2 sets the third cell, while index 3
    // lands on pattern 7 and is ignored. Cells of one pattern therefore have to be adjacent.
    for (const auto& e : file.cell_extensions) {
        for (std::size_t first = 0; first < data.cells.size(); ++first) {
            if (data.cells[first].pattern != e.pattern) continue;
            const std::size_t target = first + e.index;
            if (target < data.cells.size() && data.cells[target].pattern == e.pattern) {
                std::memcpy(data.cells[target].rotation, e.rotation, sizeof e.rotation);
                std::memcpy(data.cells[target].scale, e.scale, sizeof e.scale);
            }
            break;
        }
    }

    data.commands.clear();
    data.animations.assign(file.animations.size(), SpriteAnimation{});
    data.name_map.clear();
    for (std::size_t i = 0; i < file.animations.size(); ++i) {
        const auto& record = file.animations[i];
        SpriteAnimation& a = data.animations[i];
        a.name = record.name;
        // Kept as an index rather than a pointer, because the vector reallocates as later parts
        // are added.
        a.part = std::uint32_t(data.commands.size());
        data.commands.push_back(0);  // the part's length, filled below
        std::string padded = record.name;
        padded.push_back('\0');
        // The name with its NUL must fill whole words: "AB" gets a second zero and takes two
        // words, "ABC" needs none and also takes two.
        if (padded.size() % 2) padded.push_back('\0');
        for (std::size_t k = 0; k < padded.size(); k += 2)
            data.commands.push_back(std::uint16_t(std::uint8_t(padded[k]) | std::uint8_t(padded[k + 1]) << 8));
        a.first_command = std::uint32_t(data.commands.size());
        data.name_map.emplace(upper_narrow(record.name), std::int32_t(i));

        // Room for the commands: what the block has left after this part's
        // end marker, and what one part's 16-bit length can state.
        const std::size_t used = (data.commands.size() + 1) * 2;
        // Bytes this part spends besides its script. For the name "AB" that is one length word,
        // two name words and the end command, 8 bytes, which leaves 65527 of the 0xFFFF the length
        // can state.
        const std::size_t head = (a.first_command - a.part + 1) * 2;
        if (used > sprite_command_block_bytes) {
            DebugPrintf("error: sprite \"%S\": commands beyond %u bytes", data.name, unsigned(sprite_command_block_bytes));
            return false;
        }
        const std::size_t budget = std::min(sprite_command_block_bytes - used, std::size_t(0xFFFF) - head);
        sprite_script_t compiled = CompileSpriteScript(record.script, file.spx, cues, budget);
        if (compiled.overflow) {
            DebugPrintf("error: sprite \"%S\": commands beyond %u bytes", data.name, unsigned(sprite_command_block_bytes));
            return false;
        }
        a.duration_ms = compiled.duration_ms;
        a.steps = compiled.steps;
        // Point lists pair with animations by index; an animation past the last list simply has no
        // points.
        if (i < file.point_lists.size())
            for (std::int32_t v : file.point_lists[i]) a.points.push_back(UnpackSpritePoint(v));
        data.commands.insert(data.commands.end(), compiled.words.begin(), compiled.words.end());
        data.commands.push_back(sprite_command::end);
        // The length is in bytes and counts its own word, so a part's start plus half its length
        // is the start of the next. An emptied script named "AB" gives 8, that is 4 words.
        data.commands[a.part] = std::uint16_t((data.commands.size() - a.part) * 2);
    }
    data.commands.shrink_to_fit();
    return true;
}

bool LoadSpriteFile(const char16_t* path, SpriteData& data, std::uint32_t mip_levels, const char16_t* sprite_name) {
    const file_data_t bytes = path ? orvik::LoadFile(path) : file_data_t{};
    if (!bytes) {
        DebugPrintf("error: sprite \"%S\": cannot be read", path ? path : u"");
        return false;
    }
    std::string error;
    const auto file = ReadSpriteFile(std::span<const std::uint8_t>(bytes.data.get(), bytes.size), error);
    if (!file) {
        DebugPrintf("error: sprite \"%S\": %s", path, error);
        return false;
    }
    data.SetName(sprite_name ? sprite_name : u"");

    // LoadTexture is not passed a level count here; it goes through this shared setting instead.
    // Both the failure return and the normal path must put the old value back, or later texture
    // loads would inherit this sprite's.
    const std::uint32_t saved_levels = TextureMipLevels();
    // The caller's count as given: 0 asks for the whole chain.
    TextureMipLevels() = ProcessSettings().MipMap ? mip_levels : 1u;
    // FileNamePart gives the index where the file name starts, so this keeps the folder with its
    // separator.
    const std::u16string folder(path, FileNamePart(path));
    for (std::size_t i = 0; i < file->textures.size(); ++i) {
        std::u16string name;
        if (!platform::codepage::to_utf16(20127, file->textures[i].name, name).ok) name.clear();
        const std::u16string texture_path = folder + name;
        const hresult_t hr =
            LoadTexture(texture_path.c_str(), &data.textures[i], 0, 0, 0, platform::gpu::pool::default_);
        if (platform::gpu::failed(hr) || !data.textures[i]) {
            TextureMipLevels() = saved_levels;
            DebugPrintf("error: sprite \"%S\": texture \"%S\" did not load", path, texture_path);
            return false;
        }
    }
    TextureMipLevels() = saved_levels;

    // Textures are in place before the scripts are compiled, and the sounds that cues load are
    // stored in data, which releases them in its destructor.
    device_cues_t cues(data);
    return BuildSpriteData(*file, data, &cues);
}

SpriteData::~SpriteData() {
    // Comes first, so the cache no longer hands out this object while its resources are being
    // released.
    Uncache();
    for (D3DTexture*& t : textures)
        if (t) {
            t->Release();
            t = nullptr;
        }
    // The same lock that load_cue holds, so the device and its sounds are not used from both
    // places at once.
    std::lock_guard lock(shell::SoundLock());
    shell::DirectSound* sound_device = shell::GetDirectSound();
    for (std::int32_t i = 0; i < sound_count; ++i) {
        // The device's release frees every sound it still has.
        if (sound_device && sound_device->IsRegistered(sounds[std::size_t(i)])) sounds[std::size_t(i)]->Release();
        sounds[std::size_t(i)] = nullptr;
    }
}

std::int32_t SpriteData::Release() {
    const std::int32_t left = --reference_count;
    // The object deletes itself, so it must come from new, and the caller must not touch it after
    // a result of 0. The count is copied to left because the member is gone by the return.
    if (left == 0) delete this;
    return left;
}

void SpriteData::SetName(const std::u16string& new_name) {
    // Has to precede the name change, because Uncache first looks under the key made from the
    // current name.
    Uncache();
    name = new_name;
    sprite_cache().emplace(ToUpperCopy(name.c_str()), this);
}

bool SpriteData::Uncache() {
    auto& cache = sprite_cache();
    auto [first, last] = cache.equal_range(ToUpperCopy(name.c_str()));
    for (auto it = first; it != last; ++it)
        if (it->second == this) {
            cache.erase(it);
            return true;
        }
    // An entry made by CacheSpriteData can sit under a key that differs from the name, so a failed
    // lookup falls back to scanning the whole cache.
    for (auto it = cache.begin(); it != cache.end(); ++it)
        if (it->second == this) {
            cache.erase(it);
            return true;
        }
    return false;
}

// The key must already be upper-cased, as SetName does it. No reference is added, and when several
// sprites share the key, which one comes back is unspecified.
SpriteData* FindCachedSpriteData(const std::u16string& key) {
    auto it = sprite_cache().find(key);
    return it == sprite_cache().end() ? nullptr : it->second;
}
std::size_t CachedSpriteDataCount() { return sprite_cache().size(); }
void CacheSpriteData(const std::u16string& key, SpriteData* data) { sprite_cache().emplace(key, data); }

std::u16string ToUpperCopy(const char16_t* text) {
    if (!text) return {};
    // A null text gives an empty string, and longer text is cut to 32767 characters before
    // folding, so names that differ only beyond that share a key.
    std::u16string_view view(text);
    return ToUpperPath(std::u16string(view.substr(0, 32767)).c_str());
}

}  // namespace graphics
