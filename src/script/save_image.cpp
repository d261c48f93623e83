/*
 * Turns a save between its byte form and a SaveImage: a fixed header, a body and a replay block,
 * the last two each behind a 32-bit length. Writing goes through SerializeSaveImage, and
 * WriteSaveFile then packs the bytes; reading unpacks them and goes through ParseSaveHeader, which
 * also converts version 5 headers to the current layout. ReadSaveFile tolerates missing or
 * overlong blocks, while ReadWholeSaveFile first has SaveImageFault check that the lengths match
 * the data. The SCR and replay functions handle the contents of the blocks and leave placing them
 * in an image to the caller.
 */
#include "script/save_image.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "files/binvalue.h"
#include "files/file_lookup.h"
#include "files/trans_code.h"
#include "files/version_block.h"
#include "files/zip_block.h"
#include "platform/text.h"

// Little-endian on every machine: bytes 01 02 00 00 give 513. The casts come before the shifts so
// that a byte of 0x80 or more does not shift into a signed int's sign bit.
std::uint32_t read_u32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void write_u32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

namespace {

namespace f = save_header_field;

void append_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    std::uint8_t b[4];
    write_u32(b, v);
    out.insert(out.end(), b, b + 4);
}

// The text up to the first NUL of a fixed field.
std::string_view field_text(const std::uint8_t* p, std::size_t size) {
    const char* s = reinterpret_cast<const char*>(p);
    return std::string_view(s, std::find(s, s + size, '\0') - s);
}

// Zeroing the whole field first clears what is left of a longer earlier text, and copying at most
// size - 1 bytes leaves a closing NUL. Longer text is cut by bytes, so set_script_name runs
// cut_utf8 first.
void store_text(std::uint8_t* p, std::size_t size, std::string_view text) {
    std::memset(p, 0, size);
    // An empty view may hold no pointer at all.
    if (!text.empty()) std::memcpy(p, text.data(), std::min(text.size(), size - 1));
}

// Cut to at most `limit` bytes without splitting a UTF-8 sequence.
std::string_view cut_utf8(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return text;
    // text[end] is the first byte left out; while it is a continuation byte the cut would split a
    // character, so it moves back to that character's lead byte. For 61 C3 A9 and limit 2 it moves
    // to 1 and keeps only 61.
    std::size_t end = limit;
    while (end > 0 && (static_cast<std::uint8_t>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

}  // namespace

SaveHeader::SaveHeader() {
    set_total_size(save_header_size);
    set_version(save_version);
}

std::uint32_t SaveHeader::total_size() const { return read_u32(&bytes[f::total_size]); }
std::uint32_t SaveHeader::version() const { return read_u32(&bytes[f::version]); }
std::uint32_t SaveHeader::marker() const { return read_u32(&bytes[f::marker]); }
std::uint32_t SaveHeader::program_version() const { return read_u32(&bytes[f::program_version]); }
std::string SaveHeader::product_code() const { return std::string(field_text(&bytes[f::product_code], 64)); }

std::u16string SaveHeader::title() const {
    std::u16string out;
    for (std::size_t i = 0; i < f::title_chars; ++i) {
        const auto c = static_cast<char16_t>(bytes[f::title + 2 * i] | bytes[f::title + 2 * i + 1] << 8);
        if (c == 0) break;
        out.push_back(c);
    }
    return out;
}

std::string SaveHeader::script_name() const { return std::string(field_text(&bytes[f::script_name], f::name_bytes)); }
std::string SaveHeader::label() const { return std::string(field_text(&bytes[f::label], f::name_bytes)); }

void SaveHeader::set_total_size(std::uint32_t value) { write_u32(&bytes[f::total_size], value); }
void SaveHeader::set_version(std::uint32_t value) { write_u32(&bytes[f::version], value); }
void SaveHeader::set_marker(std::uint32_t value) { write_u32(&bytes[f::marker], value); }
void SaveHeader::set_program_version(std::uint32_t value) { write_u32(&bytes[f::program_version], value); }
void SaveHeader::set_product_code(std::string_view code) { store_text(&bytes[f::product_code], 64, code); }

void SaveHeader::set_title(std::u16string_view title) {
    std::memset(&bytes[f::title], 0, 2 * f::title_chars);
    // find gives npos without a NUL, so the limit is then title_chars - 1, which keeps the last
    // unit zero.
    title = title.substr(0, std::min(title.find(u'\0'), f::title_chars - 1));
    for (std::size_t i = 0; i < title.size(); ++i) {
        bytes[f::title + 2 * i] = static_cast<std::uint8_t>(title[i]);
        bytes[f::title + 2 * i + 1] = static_cast<std::uint8_t>(title[i] >> 8);
    }
}

void SaveHeader::set_script_name(std::u16string_view name) {
    const std::string utf8 = platform::text::utf16_to_utf8(name);
    store_text(&bytes[f::script_name], f::name_bytes, cut_utf8(utf8, f::name_bytes - 1));
}

void SaveHeader::set_label(std::string_view label) {
    // A label that does not fit with its NUL is stored as empty, not cut as the script name is.
    store_text(&bytes[f::label], f::name_bytes, label.size() < f::name_bytes ? label : std::string_view());
}

SaveImage::SaveImage() { body.reserve(save_body_reserve); }

std::uint32_t SaveProgramVersion() {
    const UiText::fixed_file_info_t* info = GetFileVersion();
    if (!info) return 0;
    const std::uint32_t major = info->product_version_ms >> 16;
    const std::uint32_t minor = info->product_version_ms & 0xFFFF;
    const std::uint32_t third = info->product_version_ls >> 16;
    // Version 1.2.3 gives 0x01020003; major and minor keep only their low 8 bits, the third part
    // all 16.
    return (major & 0xFF) << 24 | (minor & 0xFF) << 16 | third;
}

std::vector<std::uint8_t> SerializeSaveImage(const SaveImage& image) {
    std::vector<std::uint8_t> out;
    out.reserve(std::max<std::size_t>(save_body_reserve, save_header_size + 8 + image.body.size() + image.replay.size()));
    out.insert(out.end(), image.header.bytes.begin(), image.header.bytes.end());
    append_u32(out, static_cast<std::uint32_t>(image.body.size()));
    out.insert(out.end(), image.body.begin(), image.body.end());
    append_u32(out, static_cast<std::uint32_t>(image.replay.size()));
    out.insert(out.end(), image.replay.begin(), image.replay.end());
    // The total is known only now, so it goes over the header's first word in the output; the
    // image's own header keeps its value.
    write_u32(out.data(), static_cast<std::uint32_t>(out.size()));
    return out;
}

const std::uint8_t* ParseSaveHeader(SaveHeader* dest, const std::uint8_t* data, std::uint32_t size,
                                    std::uint32_t code_page) {
    if (!data || size <= 7) return nullptr;
    const std::uint32_t version = read_u32(data + 4);
    if (version == save_version) {
        if (size < save_header_size) return nullptr;
        if (dest) std::memcpy(dest->bytes.data(), data, save_header_size);
        return data + save_header_size;
    }
    if (version != 5 || size < save_header_v5_size) return nullptr;
    if (!dest) return data + save_header_v5_size;
    SaveHeader h;
    // These 16 bytes bring the old version number 5 along, so the current version has to be set
    // after the copy.
    std::memcpy(h.bytes.data(), data, 16);
    h.set_version(save_version);
    h.set_product_code(field_text(data + 16, 64));
    const std::string_view narrow = field_text(data + 80, 64);
    std::u16string title;
    if (!narrow.empty()) {
        // The version 5 title is narrow text, so the caller's code page decides the result, with 0
        // meaning the default; a failed conversion leaves the title empty and the header is still
        // accepted.
        const TRANS_CODE::cp_t cp = code_page == 0 ? save_default_code_page : code_page;
        char16_t wide[f::title_chars * 2] {};
        const TRANS_CODE::result_t r = TRANS_CODE::MultiToWide(cp, narrow.data(), static_cast<int>(narrow.size()),
                                                               nullptr, wide, static_cast<int>(std::size(wide)));
        if (r.ok()) title.assign(wide, static_cast<std::size_t>(r.count));
    }
    h.set_title(title);
    // A name without its NUL in 32 bytes is cut at 31 bytes rather than
    // running on into the next field.
    store_text(&h.bytes[f::script_name], f::name_bytes, cut_utf8(field_text(data + 144, 32), f::name_bytes - 1));
    store_text(&h.bytes[f::label], f::name_bytes, cut_utf8(field_text(data + 176, 32), f::name_bytes - 1));
    *dest = h;
    // Steps over the old header's size, not that of the rebuilt one, since the body length follows
    // the header as it lies in the data.
    return data + save_header_v5_size;
}

bool DeserializeSaveImage(std::span<const std::uint8_t> data, std::uint32_t code_page, SaveImage& image) {
    image = SaveImage();
    if (data.size() < 8 || data.size() > UINT32_MAX) return false;
    const std::uint8_t* begin = data.data();
    const std::uint8_t* pos =
        ParseSaveHeader(&image.header, begin, static_cast<std::uint32_t>(data.size()), code_page);
    if (!pos) {
        image = SaveImage();
        return false;
    }
    const std::uint64_t end = data.size();
    std::uint64_t at = static_cast<std::uint64_t>(pos - begin);
    if (at + 4 > end) return true;
    // Held in 64 bits, so even a length of 4294967295 cannot wrap the sum below. When the body
    // runs past the end, body and replay stay empty and the call still succeeds with the header.
    const std::uint64_t body = read_u32(begin + at);
    if (at + 4 + body > end) return true;
    image.body.assign(begin + at + 4, begin + at + 4 + body);
    at += 4 + body;
    if (at + 4 > end) return true;
    const std::uint64_t replay = read_u32(begin + at);
    if (replay != 0 && at + 4 + replay <= end) image.replay.assign(begin + at + 4, begin + at + 4 + replay);
    return true;
}

bool WriteSaveFile(std::u16string_view path, const SaveImage& image) {
    const std::vector<std::uint8_t> bytes = SerializeSaveImage(image);
    return SaveZippedFile(path, bytes.data(), bytes.size()) != 0;
}

namespace {

std::optional<std::vector<std::uint8_t>> load_save_content(std::u16string_view path) {
    const std::u16string resolved = ResolveLocalizedPathCopy(std::u16string(path).c_str());
    return LoadZippedFile(resolved);
}

// Whether the variable records, back to back from offset 12, end exactly at
// the block's stated size.
bool scr_records_fill(std::span<const std::uint8_t> block) {
    std::size_t at = 12;
    while (at < block.size()) {
        const auto nul = std::find(block.begin() + static_cast<std::ptrdiff_t>(at), block.end(), 0);
        if (nul == block.end()) return false;
        // A record is a name, its NUL and 8 value bytes: "ab" at 12 has its NUL at 14, so the next
        // record starts at 23. A value cut short takes the position past the end and fails the
        // final comparison.
        at = static_cast<std::size_t>(nul - block.begin()) + 1 + 8;
    }
    return at == block.size();
}

}  // namespace

bool ReadSaveFile(std::u16string_view path, std::uint32_t code_page, SaveImage& image) {
    image = SaveImage();
    const std::optional<std::vector<std::uint8_t>> data = load_save_content(path);
    if (!data) return false;
    return DeserializeSaveImage(*data, code_page, image);
}

std::string SaveImageFault(std::span<const std::uint8_t> data, std::uint32_t code_page) {
    if (data.size() < 8 || data.size() > UINT32_MAX) return "The save data is too short.";
    // DeserializeSaveImage does not compare this word; here it must match, which finds a truncated
    // file before its blocks are looked at.
    if (read_u32(data.data()) != data.size()) return "The save data's size word does not match its length.";
    const std::uint8_t* pos = ParseSaveHeader(nullptr, data.data(), static_cast<std::uint32_t>(data.size()), code_page);
    if (!pos) return "The save header does not check.";
    const std::uint64_t end = data.size();
    std::uint64_t at = static_cast<std::uint64_t>(pos - data.data());
    if (at + 4 > end) return "The body length is missing.";
    const std::uint64_t body_size = read_u32(data.data() + at);
    // The last 4 are the replay length, which must be present even when the replay is empty, so
    // the read below stays inside the data.
    if (at + 4 + body_size + 4 > end) return "The body runs past the save data.";
    const std::span<const std::uint8_t> body = data.subspan(static_cast<std::size_t>(at + 4), static_cast<std::size_t>(body_size));
    at += 4 + body_size;
    const std::uint64_t replay_size = read_u32(data.data() + at);
    if (at + 4 + replay_size != end) return "The replay block does not end the save data.";
    const std::span<const std::uint8_t> replay = data.subspan(static_cast<std::size_t>(at + 4));

    if (body.size() >= 4 && std::memcmp(body.data(), "SCR ", 4) == 0) {
        if (body.size() < 12) return "The variable block is cut short.";
        const std::uint64_t scr_size = read_u32(body.data() + 8);
        // Less than 12 would not cover the block's own tag, first word and size, and a size beyond
        // the body would make the spans taken below invalid.
        if (scr_size < 12 || scr_size > body.size()) return "The variable block's size does not fit the body.";
        if (!scr_records_fill(body.first(static_cast<std::size_t>(scr_size))))
            return "The variable records do not fill their block.";
        // Whatever follows the variable block must be one unit tree that takes up the rest
        // exactly; nothing at all is also accepted.
        const std::span<const std::uint8_t> units = body.subspan(static_cast<std::size_t>(scr_size));
        if (!units.empty() &&
            orvik::binvalue::whole_document_size(units.data(), units.data() + units.size()) != units.size())
            return "The unit tree does not fill its block.";
    }
    if (!replay.empty()) {
        // Twelve bytes of head and 8 for each choice: a count of 2 needs exactly 28 bytes.
        // ParseReplayBlock would also take a longer block.
        if (replay.size() < 12 || 12 + 8 * static_cast<std::uint64_t>(read_u32(replay.data() + 8)) != replay.size())
            return "The replay block does not hold the choices it counts.";
    }
    return {};
}

bool ReadWholeSaveFile(std::u16string_view path, std::uint32_t code_page, SaveImage& image, std::string& fault) {
    image = SaveImage();
    const std::optional<std::vector<std::uint8_t>> data = load_save_content(path);
    fault = data ? SaveImageFault(*data, code_page) : std::string("The file is missing or no save file.");
    // A failed load sets a fault too, so this return also keeps the line below from dereferencing
    // an empty optional.
    if (!fault.empty()) return false;
    return DeserializeSaveImage(*data, code_page, image);
}

void AppendScrBlock(std::vector<std::uint8_t>& out, const ScriptVarMap& map) {
    const std::size_t start = out.size();
    out.insert(out.end(), {'S', 'C', 'R', ' '});
    append_u32(out, 1);
    append_u32(out, 0);
    for (const auto& [name, value] : map) {
        out.insert(out.end(), name.begin(), name.end());
        out.push_back(0);
        out.insert(out.end(), value.bytes.begin(), value.bytes.end());
    }
    // The size counts from the tag, head included, and replaces the 0 written above. It can only
    // be filled in once the records are appended.
    write_u32(&out[start + 8], static_cast<std::uint32_t>(out.size() - start));
}

std::size_t ScrBlockSize(std::span<const std::uint8_t> body) {
    if (body.size() < 12 || std::memcmp(body.data(), "SCR ", 4) != 0) return 0;
    // Capped at the body's length, so a caller can split the body there without running past its
    // end; the 0 above means no variable block.
    return std::min<std::uint64_t>(read_u32(body.data() + 8), body.size());
}

std::vector<std::uint8_t> BuildReplayBlock(const ReplayRecord& record) {
    std::vector<std::uint8_t> out;
    out.reserve(12 + 8 * record.choices.size());
    append_u32(out, 1);
    append_u32(out, record.page_count);
    append_u32(out, static_cast<std::uint32_t>(record.choices.size()));
    for (const auto& [result, code] : record.choices) {
        append_u32(out, static_cast<std::uint32_t>(result));
        append_u32(out, static_cast<std::uint32_t>(code));
    }
    return out;
}

bool ParseReplayBlock(std::span<const std::uint8_t> block, ReplayRecord& record) {
    record = ReplayRecord();
    if (block.size() < 12) return false;
    const std::uint64_t n = read_u32(block.data() + 8);
    // With n in 64 bits the product cannot wrap. Bytes beyond the counted choices are ignored, and
    // a count too large for the block fails with the record left empty.
    if (12 + 8 * n > block.size()) return false;
    record.page_count = read_u32(block.data() + 4);
    for (std::uint64_t i = 0; i < n; ++i) {
        const std::uint8_t* p = block.data() + 12 + 8 * i;
        record.choices.emplace_back(static_cast<std::int32_t>(read_u32(p)), static_cast<std::int32_t>(read_u32(p + 4)));
    }
    return true;
}
