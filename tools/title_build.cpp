// title_build: makes one of the title screen's data files from a readable
// JSON source:
//   title_build <source.json> <output.dat>
// The source is an object whose "kind" names the file:
// clang-format off
//   "items":      {"records": [ITEM, ...]}          252-byte item definition records
//   "animations": {"records": [ANIMATION, ...]}     48-byte animation records
//   "names":      {"entries": ["a+b", "*", ...]}    64-byte name entries
//   "balloons":   {"texts": ["...", ...]}           64-byte UTF-16LE balloon texts
//   "pages":      {"counts": [n, ...]}              one 32-bit page count per mode (-1 no paging)
//   "scramble":   {"code": n}                       the flag file's 32-bit scramble code (not 0)
// clang-format on
// An ITEM takes the record's field names: "key", "normalPicture",
// "hoverPicture", "pressedPicture", "layer", "flags", "columns", "rows",
// "maxCells", "layout", "width", "height", "stepX", "stepY", "x", "y",
// "normalSourceX" ... "pressedSourceY", "scriptFile", "label", "leftResult",
// "rightResult", "flagFilter", "pageFilter". Texts default to "*" (none),
// columns, rows and layout to 1, maxCells to columns x rows, the results and
// flagFilter to -1, everything else to 0.
// An ANIMATION takes "key", "flags", "delay", "duration", "elapsed", "type"
// (1 to 5, or "move", "scale", "rotate", "colour", "curve"), "curve" (0 to
// 22), "reverse" and "p" (up to four numbers).
// Unknown fields, texts that do not fit their field, values out of range and
// name entries of more than 8 names are refused, as the game would misread
// them; so is a scramble code of 0, with which the game never keeps the
// gallery's flags.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <limits>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "menus/title_process.h"
#include "menus/title_records.h"
#include "olib/title_services.h"
#include "platform/text.h"
#include "tool_io.h"

namespace {

using nlohmann::json;

// Converts one JSON object into the bytes of one data file. Build looks up the "kind" in a table,
// checks that the object holds just that kind's field, and calls the matching builder, which
// returns the whole file as a byte vector. The record builders go through their list in order,
// refuse unknown fields first, then read each field with a default and a range check. Any refusal
// is an exception that names the place, so main writes output only when every entry was accepted.
void check_fields(const json& j, const std::set<std::string>& known, const std::string& where) {
    if (!j.is_object()) throw std::runtime_error(where + ": must be an object");
    for (const auto& [name, value] : j.items())
        if (!known.count(name)) throw std::runtime_error(where + ": unknown field \"" + name + "\"");
}

// Reads an optional number as type T. The fallback is returned without a range check and only when
// the field is absent; a field present as null fails the type test instead.
template <typename T>
T number(const json& j, const char* name, T fallback, const std::string& where) {
    if (!j.contains(name)) return fallback;
    const json& v = j.at(name);
    // Chosen at compile time: a float field also takes whole numbers such as 2, while an integer
    // field refuses 2.0.
    if constexpr (std::is_floating_point_v<T>) {
        if (!v.is_number()) throw std::runtime_error(where + ": " + name + " must be a number");
        return v.get<T>();
    } else {
        if (!v.is_number_integer()) throw std::runtime_error(where + ": " + name + " must be a whole number");
        // A 64-bit value covers the ranges of both int32 and uint32, so the test can come before
        // the narrowing cast. For a uint32 field, -1 is refused rather than turned into
        // 4294967295; a mask with all bits set has to be written as 4294967295.
        const std::int64_t n = v.get<std::int64_t>();
        if (n < std::int64_t(std::numeric_limits<T>::min()) || n > std::int64_t(std::numeric_limits<T>::max()))
            throw std::runtime_error(where + ": " + name + " is out of range");
        return static_cast<T>(n);
    }
}

// The array is taken by reference so that its length stays part of the type: a field of another
// size does not compile here. An absent field is stored as the "none" text, not left unset.
void text(const json& j, const char* name, char (&field)[menus::title_name_field], const std::string& where) {
    const std::string value = j.contains(name) ? j.at(name).get<std::string>() : std::string(menus::title_record_none);
    if (!menus::SetTitleRecordText(field, value))
        throw std::runtime_error(where + ": " + name + " must fit in " + std::to_string(menus::title_name_field - 1) +
                                 " bytes");
}

// The list a source keeps its records in.
const json& List(const json& source, const char* name) {
    // Build has already made sure that the field exists, so at() finds it. The result refers into
    // the source and copies nothing, so the source must outlive the loop over it.
    const json& list = source.at(name);
    if (!list.is_array()) throw std::runtime_error(std::string(name) + " must be a list");
    return list;
}

std::vector<std::uint8_t> Items(const json& source) {
    // Must agree with the fields read below. A field read but not listed here is refused before it
    // can be read; one listed but not read would be accepted and ignored without a message.
    static const std::set<std::string> known = {"key",
                                                "normalPicture",
                                                "hoverPicture",
                                                "pressedPicture",
                                                "layer",
                                                "flags",
                                                "columns",
                                                "rows",
                                                "maxCells",
                                                "layout",
                                                "width",
                                                "height",
                                                "stepX",
                                                "stepY",
                                                "x",
                                                "y",
                                                "normalSourceX",
                                                "normalSourceY",
                                                "hoverSourceX",
                                                "hoverSourceY",
                                                "pressedSourceX",
                                                "pressedSourceY",
                                                "scriptFile",
                                                "label",
                                                "leftResult",
                                                "rightResult",
                                                "flagFilter",
                                                "pageFilter"};
    std::vector<std::uint8_t> out;
    std::size_t index = 0;
    for (const json& j : List(source, "records")) {
        // Counted from 0, so the first record is reported as "record 0".
        const std::string where = "record " + std::to_string(index++);
        check_fields(j, known, where);
        menus::TitleItemRecord r;
        r.key = number<std::uint32_t>(j, "key", 0, where);
        text(j, "normalPicture", r.normalPicture, where);
        text(j, "hoverPicture", r.hoverPicture, where);
        text(j, "pressedPicture", r.pressedPicture, where);
        r.layer = number<std::int32_t>(j, "layer", 0, where);
        if (r.layer < 0 || r.layer >= menus::title_layer_count)
            throw std::runtime_error(where + ": layer must be 0 to " + std::to_string(menus::title_layer_count - 1));
        r.flags = number<std::uint32_t>(j, "flags", 0, where);
        r.columns = number<std::int32_t>(j, "columns", 1, where);
        r.rows = number<std::int32_t>(j, "rows", 1, where);
        // Multiplied in 64 bits because two 32-bit values can overflow. 3 columns by 4 rows give a
        // default of 12; 70000 by 70000 give 4900000000, which the clamp below brings to
        // 2147483647. An explicit "maxCells" replaces the product. Columns and rows must be read
        // before this.
        const std::int64_t cells = std::int64_t(r.columns) * r.rows;
        r.maxCells = number<std::int32_t>(
            j, "maxCells", static_cast<std::int32_t>(std::clamp<std::int64_t>(cells, INT32_MIN, INT32_MAX)), where);
        r.layout = number<std::int32_t>(j, "layout", menus::title_layout::rows, where);
        // Pairs each plain field that defaults to 0 with its place in r, so that one loop reads
        // them all. The pointers are valid only for this record. A new field of this sort needs a
        // line here and one in known.
        const std::pair<const char*, std::int32_t*> ints[] = {{"width", &r.width},
                                                              {"height", &r.height},
                                                              {"stepX", &r.stepX},
                                                              {"stepY", &r.stepY},
                                                              {"x", &r.x},
                                                              {"y", &r.y},
                                                              {"normalSourceX", &r.normalSourceX},
                                                              {"normalSourceY", &r.normalSourceY},
                                                              {"hoverSourceX", &r.hoverSourceX},
                                                              {"hoverSourceY", &r.hoverSourceY},
                                                              {"pressedSourceX", &r.pressedSourceX},
                                                              {"pressedSourceY", &r.pressedSourceY},
                                                              {"pageFilter", &r.pageFilter}};
        for (const auto& [name, field] : ints) *field = number<std::int32_t>(j, name, 0, where);
        text(j, "scriptFile", r.scriptFile, where);
        text(j, "label", r.label, where);
        // Read apart from the table above because these fall back to -1, not 0.
        r.leftResult = number<std::int32_t>(j, "leftResult", -1, where);
        r.rightResult = number<std::int32_t>(j, "rightResult", -1, where);
        r.flagFilter = number<std::int32_t>(j, "flagFilter", -1, where);
        menus::WriteTitleItemRecord(out, r);
    }
    return out;
}

// Gives the numeric type from either a name or a number. Unlike the other animation fields it has
// no default, so a record without it is refused.
std::uint32_t AnimationType(const json& j, const std::string& where) {
    if (!j.contains("type")) throw std::runtime_error(where + ": type is needed");
    const json& v = j.at("type");
    if (v.is_string()) {
        static const std::map<std::string, std::uint32_t> names = {{"move", menus::title_anim_move},
                                                                   {"scale", menus::title_anim_scale},
                                                                   {"rotate", menus::title_anim_rotate},
                                                                   {"colour", menus::title_anim_color},
                                                                   {"curve", menus::title_anim_curve}};
        // The match is exact, so "Move" is unknown.
        const auto found = names.find(v.get<std::string>());
        if (found == names.end()) throw std::runtime_error(where + ": unknown type \"" + v.get<std::string>() + "\"");
        return found->second;
    }
    // The fallback is never used here, since the field is known to exist. The test below relies on
    // move and curve being the lowest and highest type values; a type added past curve must move
    // the upper bound.
    const std::uint32_t type = number<std::uint32_t>(j, "type", 0, where);
    if (type < menus::title_anim_move || type > menus::title_anim_curve)
        throw std::runtime_error(where + ": type must be " + std::to_string(menus::title_anim_move) + " to " +
                                 std::to_string(menus::title_anim_curve));
    return type;
}

std::vector<std::uint8_t> Animations(const json& source) {
    // The same agreement holds as for items: each field read below must be listed here, or records
    // that use it are refused.
    static const std::set<std::string> known = {"key",  "flags", "delay",   "duration", "elapsed",
                                                "type", "curve", "reverse", "p"};
    std::vector<std::uint8_t> out;
    std::size_t index = 0;
    for (const json& j : List(source, "records")) {
        const std::string where = "record " + std::to_string(index++);
        check_fields(j, known, where);
        menus::TitleAnimationRecord a;
        a.key = number<std::uint32_t>(j, "key", 0, where);
        a.flags = number<std::uint32_t>(j, "flags", 0, where);
        a.delay = number<float>(j, "delay", 0.0f, where);
        a.duration = number<float>(j, "duration", 0.0f, where);
        a.elapsed = number<float>(j, "elapsed", 0.0f, where);
        a.type = AnimationType(j, where);
        a.curve = number<std::uint32_t>(j, "curve", 0, where);
        // The value is unsigned and number() has refused negatives, so only the upper end needs a
        // test. The count itself is one past the last curve.
        if (a.curve >= menus::title_easing_count) 
            throw std::runtime_error(where + ": curve must be 0 to " + std::to_string(menus::title_easing_count - 1));
        // Takes true or false as well as a number: true is stored as 1 and false as 0. Any other
        // value goes to number(), which also supplies 0 when the field is absent.
        a.reverse = j.contains("reverse") && j.at("reverse").is_boolean()
                        ? std::uint32_t(j.at("reverse").get<bool>())
                        : number<std::uint32_t>(j, "reverse", 0, where);
        const std::vector<float> p = j.contains("p") ? j.at("p").get<std::vector<float>>() : std::vector<float>{};
        float* params[] = {&a.p0, &a.p1, &a.p2, &a.p3};
        // Tested before the copy because the loop indexes params by the length of p. With "p":
        // [10, 20], p0 becomes 10 and p1 20, while p2 and p3 keep the values the record was
        // constructed with.
        if (p.size() > std::size(params))
            throw std::runtime_error(where + ": p takes at most " + std::to_string(std::size(params)) + " numbers");
        for (std::size_t k = 0; k < p.size(); ++k) *params[k] = p[k];
        menus::WriteTitleAnimationRecord(out, a);
    }
    return out;
}

// Writes each entry as a record of fixed size: the text as given, then zeros.
std::vector<std::uint8_t> Names(const json& source) {
    std::vector<std::uint8_t> out;
    std::size_t index = 0;
    for (const json& j : List(source, "entries")) {
        const std::string where = "entry " + std::to_string(index++);
        const std::string entry = j.get<std::string>();
        // A zero byte inside the text could not be told from the padding that follows it, so it is
        // refused along with texts that are too long.
        if (entry.size() > title_entry_limit || entry.find('\0') != std::string::npos)
            throw std::runtime_error(where + ": must fit in " + std::to_string(title_entry_limit) + " bytes");
        // The split is made only to count the names; the entry is stored unsplit, with its
        // separators.
        if (SplitTitleEntry(entry).tooMany)
            throw std::runtime_error(where + ": more than " + std::to_string(title_entry_names) + " names");
        out.insert(out.end(), entry.begin(), entry.end());
        // out.size() already includes the entry just added, so its length is taken off again. With
        // 64-byte records, a second entry "a+b" brings the size from 64 to 67, and 67 + 64 - 3
        // gives 128, the end of the second record.
        out.resize(out.size() + title_entry_record_size - entry.size(), 0);
    }
    // An empty list is an error here, while the item and animation builders accept one and return
    // no bytes.
    if (out.empty()) throw std::runtime_error("at least one entry is needed");
    return out;
}

// Writes each text as a fixed number of UTF-16 units, low byte first.
std::vector<std::uint8_t> Balloons(const json& source) {
    std::vector<std::uint8_t> out;
    std::size_t index = 0;
    for (const json& j : List(source, "texts")) {
        const std::string where = "text " + std::to_string(index++);
        std::u16string wide;
        if (!platform::text::utf8_to_utf16_strict(j.get<std::string>(), wide))
            throw std::runtime_error(where + ": not UTF-8");
        // The limit counts UTF-16 units, not characters: a character beyond U+FFFF, such as most
        // emoji, uses two. A zero unit is refused because it would look like the padding.
        if (wide.size() > menus::title_balloon_text_limit || wide.find(u'\0') != std::u16string::npos)
            throw std::runtime_error(where + ": must fit in " + std::to_string(menus::title_balloon_text_limit) +
                                     " units");
        // Splitting by shifts fixes the byte order whatever machine runs the tool: U+00E9 becomes
        // E9 00.
        for (char16_t c : wide) {
            out.push_back(static_cast<std::uint8_t>(c));
            out.push_back(static_cast<std::uint8_t>(c >> 8));
        }
        // A record is one unit longer than the limit, so even the longest text is followed by a
        // zero unit. In a 64-byte record that makes 32 units: a text of 5 takes 10 bytes and gets
        // 54 bytes of zeros.
        out.resize(out.size() + sizeof(char16_t) * (menus::title_balloon_text_limit + 1 - wide.size()), 0);
    }
    if (out.empty()) throw std::runtime_error("at least one text is needed");
    return out;
}

// Appends the value low byte first, so 1 becomes 01 00 00 00. Pages and Scramble both depend on
// this order.
void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// Writes the counts in list order with nothing in front of them, so a count's position alone says
// which mode it belongs to.
std::vector<std::uint8_t> Pages(const json& source) {
    std::vector<std::uint8_t> out;
    for (const json& j : List(source, "counts")) {
        if (!j.is_number_integer()) throw std::runtime_error("a page count must be a whole number");
        const std::int64_t n = j.get<std::int64_t>();
        // Tested in 64 bits, before the value is narrowed. 0 is accepted; -1 is the only negative
        // allowed.
        if (n < -1 || n > std::numeric_limits<std::int32_t>::max())
            throw std::runtime_error("a page count is -1 (no paging) or not negative");
        // Goes through int32 so that -1 is stored as its two's complement pattern, FF FF FF FF.
        PutU32(out, static_cast<std::uint32_t>(static_cast<std::int32_t>(n)));
    }
    if (out.empty()) throw std::runtime_error("at least one mode is needed");
    return out;
}

// Takes a single number from the source object itself, where the other builders take a list.
std::vector<std::uint8_t> Scramble(const json& source) {
    std::vector<std::uint8_t> out;
    const std::uint32_t code = number<std::uint32_t>(source, "code", 0, "scramble");
    // The game reads 0 as "no code": it would never save or load the flags.
    if (code == 0) throw std::runtime_error("scramble: the code must not be 0 (the game would keep no flags)");
    PutU32(out, code);
    return out;
}

std::vector<std::uint8_t> Build(const json& source) {
    if (!source.is_object() || !source.contains("kind")) throw std::runtime_error("the source needs a \"kind\"");
    const std::string kind = source.at("kind").get<std::string>();
    // Ties each kind to its one data field and its builder. A new kind needs an entry here, and
    // its builder must read the field named beside it.
    static const std::map<std::string, std::pair<std::string, std::vector<std::uint8_t> (*)(const json&)>> kinds = {
        {"items", {"records", Items}}, {"animations", {"records", Animations}},
        {"names", {"entries", Names}}, {"balloons", {"texts", Balloons}},
        {"pages", {"counts", Pages}},  {"scramble", {"code", Scramble}}};
    const auto found = kinds.find(kind);
    if (found == kinds.end()) throw std::runtime_error("unknown kind \"" + kind + "\"");
    // Can only run once the kind is known, as the allowed field depends on it: "records" is right
    // for "items" but unknown for "names". Together with the test below it guarantees the builder
    // its field.
    check_fields(source, {"kind", found->second.first}, "the source");
    if (!source.contains(found->second.first))
        throw std::runtime_error("a source of kind \"" + kind + "\" needs \"" + found->second.first + "\"");
    return found->second.second(source);
}

}  // namespace

int main(int argc, char** argv) {
    return tools::run_builder("title_build", "title_build <source.json> <output.dat>", argc, argv, {}, {},
                              [&](const tools::command_line_t& cl, const std::string& source) {
                                  // The third argument makes a syntax error throw, and the last
                                  // lets the source hold comments, which plain JSON forbids.
                                  const auto j = json::parse(tools::read_text(source), nullptr, true,
                                                             /*ignore_comments=*/true);
                                  tools::write_output(cl.positional[1], Build(j));
                              });
}
