// A save image: one game state as a slot file and the global data file hold
// it. The 272-byte header is kept as its raw bytes so that what is read is
// written back unchanged; the body is the script-variable block followed by
// the unit model's block; the replay block lets a load run the label again to
// the saved page. On disk the serialised image is a zipped file. Lengths read
// from a file are checked in 64 bits, so a huge stated length cannot wrap.
// Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "script/script_vars.h"

constexpr std::uint32_t save_header_size = 272;
constexpr std::uint32_t save_header_v5_size = 208;
constexpr std::uint32_t save_version = 6;
constexpr std::uint32_t save_used_marker = 0xFFFFFFFFu;
constexpr char save_product_code[] = "halvorine_1";
// Reserved for a body and the output buffer before they are filled.
constexpr std::size_t save_body_reserve = 2048;
// 0 passed as a code page stands for this one (UTF-8).
constexpr std::uint32_t save_default_code_page = 65001;

// Offsets of the version-6 header's fields.
namespace save_header_field {
constexpr std::size_t total_size = 0;
constexpr std::size_t version = 4;
constexpr std::size_t marker = 8;
constexpr std::size_t program_version = 12;
constexpr std::size_t product_code = 16;     // char[64]
constexpr std::size_t title = 80;            // UTF-16LE[64]
constexpr std::size_t script_name = 208;     // char[32]
constexpr std::size_t label = 240;           // char[32]
constexpr std::size_t title_chars = 64;
constexpr std::size_t name_bytes = 32;
}  // namespace save_header_field

struct SaveHeader {
    std::array<std::uint8_t, save_header_size> bytes {};

    // A fresh header: size 272, version 6, marker 0, everything else empty.
    SaveHeader();

    std::uint32_t total_size() const;
    std::uint32_t version() const;
    std::uint32_t marker() const;
    std::uint32_t program_version() const;
    std::string product_code() const;
    std::u16string title() const;
    std::string script_name() const;
    std::string label() const;

    void set_total_size(std::uint32_t value);
    void set_version(std::uint32_t value);
    void set_marker(std::uint32_t value);
    void set_program_version(std::uint32_t value);
    void set_product_code(std::string_view code);
    // At most 63 characters, always terminated.
    void set_title(std::u16string_view title);
    // Converted to UTF-8 and cut on a character boundary to 31 bytes.
    void set_script_name(std::u16string_view name);
    // A label of 32 bytes or more is stored as the empty text.
    void set_label(std::string_view label);
};

struct SaveImage {
    SaveHeader header;
    std::vector<std::uint8_t> body;    // variable block, then unit block
    std::vector<std::uint8_t> replay;  // the replay block

    SaveImage();
};

// The header's program version word: product major, minor (low 8 bits
// each) and the third version number.
std::uint32_t SaveProgramVersion();

// The uncompressed content of a save file; the first word is its length.
std::vector<std::uint8_t> SerializeSaveImage(const SaveImage& image);
// Fills a fresh image from uncompressed content; false (image fresh) when
// the header does not check. A body or replay length that does not fit
// leaves that part, and with the body the replay too, empty.
bool DeserializeSaveImage(std::span<const std::uint8_t> data, std::uint32_t code_page, SaveImage& image);

// The save files' 32-bit words, least significant byte first.
std::uint32_t read_u32(const std::uint8_t* p);
void write_u32(std::uint8_t* p, std::uint32_t v);

bool WriteSaveFile(std::u16string_view path, const SaveImage& image);
bool ReadSaveFile(std::u16string_view path, std::uint32_t code_page, SaveImage& image);

// What a load needs of a slot's uncompressed content before it touches the
// running game, where ReadSaveFile keeps what it can: the total-size word is
// the content's length; the header checks; the body and the replay block
// take the rest exactly; the variable block's size lies inside the body and
// its records fill it exactly; the unit tree fills the rest of the body as
// one whole tagged value document; the replay block holds the pairs its
// count states. Empty when all of that holds, else what did not, for the
// log. A body without the variable block's magic is left to the variable
// reader, which refuses it in its own words.
std::string SaveImageFault(std::span<const std::uint8_t> data, std::uint32_t code_page);
// ReadSaveFile for a load: false, with the reason in fault, when the file
// cannot be read or SaveImageFault finds a fault; the image is then fresh.
bool ReadWholeSaveFile(std::u16string_view path, std::uint32_t code_page, SaveImage& image, std::string& fault);

// Checks a header (version 6, or version 5 converted to 6) and copies it into
// dest when one is given; the position just after it, or null.
const std::uint8_t* ParseSaveHeader(SaveHeader* dest, const std::uint8_t* data, std::uint32_t size,
                                    std::uint32_t code_page);

// The script-variable block of a map in ascending key order: "SCR ", 1,
// the block size, then the name, its NUL and 8 value bytes of each entry.
void AppendScrBlock(std::vector<std::uint8_t>& out, const ScriptVarMap& map);
// The block size word of a body's variable block (where the unit block
// starts), limited to the body; 0 without the magic.
std::size_t ScrBlockSize(std::span<const std::uint8_t> body);

// The replay block: the page count to replay to and the (Result, Code) pairs
// that the choices since the save point left.
struct ReplayRecord {
    std::uint32_t page_count = 0;
    std::vector<std::pair<std::int32_t, std::int32_t>> choices;
};
std::vector<std::uint8_t> BuildReplayBlock(const ReplayRecord& record);
// False when the block is too short for what it states.
bool ParseReplayBlock(std::span<const std::uint8_t> block, ReplayRecord& record);
