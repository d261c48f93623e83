#include "data/enum_texts.h"

#include "platform/format.h"

namespace orvik::Info {

namespace {

const char* numbered(enum_text_buffer_t& buffer, const char* kind, std::int32_t value) {
    (void)platform::format_to(buffer, enum_text_buffer_size, std::string_view("%s(%d)"), kind, value);
    return buffer;
}

}  // namespace

const char* range_text(enum_text_buffer_t& buffer, RANGE_ID id) {
    switch (static_cast<std::uint32_t>(id)) {
        case 0: return "none";
        case 0x32000001u: return "it";
        case 0x32000002u: return "infinity";
        case 0x32100021u: return "near";
        default: return numbered(buffer, "range", id);
    }
}

const char* dir_text(enum_text_buffer_t& buffer, DIR_ID dir) {
    switch (dir) {
        case -2: return "all";
        case -1: return "unknown";
        case 0: return "north";
        case 1: return "east";
        case 2: return "south";
        case 3: return "west";
        default: return numbered(buffer, "dir", dir);
    }
}

const char* difficulty_text(enum_text_buffer_t& buffer, DIFFICULTY_ID difficulty) {
    switch (difficulty) {
        case -2: return "veryeasy";
        case -1: return "easy";
        case 0: return "normal";
        case 1: return "hard";
        default: return numbered(buffer, "difficulty", difficulty);
    }
}

LOG::logstream& write_narrow_text(LOG::logstream& stream, const char* text) {
    if (!text) return stream;
    for (; *text; ++text) stream << static_cast<char16_t>(static_cast<unsigned char>(*text));
    return stream;
}

}  // namespace orvik::Info
