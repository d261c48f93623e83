/*
 * Gives a Lua state its hand-written global functions: listing files, asking for text, handling
 * arguments, testing numbers, splitting and measuring texts, web links and the account login. A
 * typical function copies its arguments into C++ values, clears the stack, pushes its results and
 * returns their number. Texts cross the border as UTF-8 and are mostly handled as UTF-16 inside.
 * Text input spans two script calls that share one stored request, and a login can hand the script
 * a userdata that a later call takes back. RegisterGlobalHelpers has to run on a state before its
 * scripts use any of this.
 */
#include "script/global_helpers.h"

#include <lua.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <new>
#include <system_error>
#include <utility>

#include "app/main_window.h"
#include "app/net_service.h"
#include "app/shell_state.h"
#include "app/text_input_dialog.h"
#include "files/debug_print.h"
#include "files/file_lookup.h"
#include "files/file_names.h"
#include "files/grapheme.h"
#include "files/ui_fonts.h"
#include "olib/shell_services.h"
#include "platform/path.h"
#include "platform/text.h"
#include "platform/window.h"
#include "script/script_number.h"

namespace {

namespace fs = std::filesystem;

// ---- Texts between the scripts and the engine

// A script value as UTF-8 bytes: strings and numbers as the interpreter
// converts them, anything else (nil, a missing value) as empty.
std::string_view arg_bytes(lua_State* L, int index) {
    std::size_t n = 0;
    // The pointer leads into Lua's own string, so the view holds only while the value stays on the
    // stack; callers copy it before they clear the stack.
    const char* s = lua_tolstring(L, index, &n);
    return s ? std::string_view(s, n) : std::string_view();
}

std::u16string arg_wide(lua_State* L, int index) { return platform::text::utf8_to_utf16(arg_bytes(L, index)); }

void push_text(lua_State* L, std::u16string_view text) {
    // Lua copies the bytes, so this local may end with the function. Passing the length keeps zero
    // characters inside the text.
    const std::string utf8 = platform::text::utf16_to_utf8(text);
    lua_pushlstring(L, utf8.data(), utf8.size());
}

// An array of texts as a new table on the stack.
template <class Texts, class Push>
void push_array(lua_State* L, const Texts& texts, Push push) {
    // The size is only a hint for the first allocation, so limiting it to the int range loses no
    // entries.
    lua_createtable(L, static_cast<int>(std::min<std::size_t>(texts.size(), std::numeric_limits<int>::max())), 0);
    int index = 0;
    for (const auto& t : texts) {
        // push must leave exactly one value on top of the table; lua_rawseti expects the table
        // right below it and pops the value. Keys start at 1.
        push(t);
        lua_rawseti(L, -2, ++index);
    }
}

// A missing or non-numeric argument reaches the conversion as 0.
std::int32_t arg_int(lua_State* L, int index) { return ScriptArgToInt32(lua_tonumber(L, index)); }

// ---- Files and folders

bool is_separator(char16_t c) { return c == u'\\' || c == u'/'; }

int find_entries(lua_State* L, bool folders) {
    std::u16string pattern = u"*";
    // With several arguments the last one is the pattern. An explicit nil counts as an argument
    // and raises an error instead of selecting "*".
    if (lua_gettop(L) >= 1) {
        std::size_t n = 0;
        const char* s = luaL_checklstring(L, lua_gettop(L), &n);
        pattern = platform::text::utf8_to_utf16(std::string_view(s, n));
    }
    lua_settop(L, 0);
    const std::vector<std::u16string> names = FindDataEntries(pattern, folders);
    push_array(L, names, [L](const std::u16string& name) { push_text(L, name); });
    return 1;
}

int find_file(lua_State* L) { return find_entries(L, false); }
int find_dir(lua_State* L) { return find_entries(L, true); }

// ---- Text input

// The script side's current request; the main window holds its own
// reference while the message is on its way.
std::shared_ptr<shell::INPUTTEXTINFO>& current_request() {
    // One request for the whole process, shared by every Lua state.
    static std::shared_ptr<shell::INPUTTEXTINFO> request;
    return request;
}

// Scripts give no limit of their own.
constexpr std::int32_t script_text_limit = std::numeric_limits<std::int32_t>::max();
// What _inputed_text answers when nothing was asked.
constexpr lua_Number no_request = -2;

int input_text(lua_State* L) {
    auto request = std::make_shared<shell::INPUTTEXTINFO>();
    request->title = arg_wide(L, 1);
    request->text = arg_wide(L, 2);
    request->limit = script_text_limit;
    lua_settop(L, 0);
    // A key that was down when the script asked must not type into the box
    // or reach the game again after it.
    if (platform::window::window_t* main = shell::Shell().main_window)
        (void)platform::window::remove_messages(main, platform::window::wm::keyfirst, platform::window::wm::keylast);
    DIApplication.Update(false);
    std::shared_ptr<shell::INPUTTEXTINFO>& current = current_request();
    // The main window may still hold the older request, and sees the mark because both sides share
    // the object. A request that has already left the requested state keeps its state.
    if (current && current->state == shell::text_input_state::requested)
        current->state = shell::text_input_state::replaced;
    // Stored before the post below, which moves the local pointer away.
    current = request;
    // Without a main window nobody can answer: the request keeps its
    // default text and a clear OK flag.
    if (!shell::PostTextInputRequest(std::move(request))) DebugPrintW(u"_input_text: error: no main window.");
    return 0;
}

int inputed_text(lua_State* L) {
    lua_settop(L, 0);
    // Taking the request out of its slot lets an answer be read once; a second call finds nothing
    // and answers -2. The flag and the text are read as they stand at this moment.
    const std::shared_ptr<shell::INPUTTEXTINFO> request = std::exchange(current_request(), nullptr);
    if (!request) {
        lua_pushnumber(L, no_request);
        return 1;
    }
    lua_pushnumber(L, request->ok ? 1 : 0);
    push_text(L, request->text);
    return 2;
}

// ---- Arguments

int argc(lua_State* L) {
    // Counted before the stack is cleared. Trailing nils count too: _argc(nil, nil) answers 2.
    const int count = lua_gettop(L);
    lua_settop(L, 0);
    lua_pushnumber(L, count);
    return 1;
}

int argv(lua_State* L) {
    const std::int64_t count = lua_gettop(L);  // n included
    std::int64_t n = arg_int(L, 1);
    // Negative numbers count from the end. _argv(-1, "a", "b") has a count of 3, so n becomes 2
    // and selects "b". The 64-bit sum cannot overflow.
    if (n < 0) n += count;
    if (n <= 0 || n >= count) {
        lua_settop(L, 0);
        lua_pushnil(L);
        return 1;
    }
    // Argument n lies at stack place n + 1, behind n itself. Cutting the stack there puts it on
    // top, where the single result is taken from.
    lua_settop(L, static_cast<int>(n) + 1);
    return 1;
}

int reduce(lua_State* L) {
    if (lua_gettop(L) == 0) return luaL_error(L, "There is nothing in the arguments.");
    const std::int64_t n = arg_int(L, 1);
    // With n removed, the count below covers just the values to choose from.
    lua_remove(L, 1);
    const std::int64_t count = lua_gettop(L);
    if (n < 0) {
        // A negative n drops values from the end: _reduce(-1, "a", "b", "c") keeps 3 - 1 = 2
        // values, "a" and "b". Asking for more than there are leaves none.
        const int keep = static_cast<int>(std::max<std::int64_t>(0, count + n));
        lua_settop(L, keep);
        return keep;
    }
    // A positive n drops values from the front: _reduce(1, "a", "b", "c") returns "b" and "c".
    // What remains already lies in order on the stack and is returned from there.
    const int drop = static_cast<int>(std::min(n, count));
    for (int i = 0; i < drop; ++i) lua_remove(L, 1);
    return static_cast<int>(count) - drop;
}

int nil_coalescing(lua_State* L) {
    int first = 1;
    const int count = lua_gettop(L);
    while (first <= count && lua_isnil(L, first)) ++first;
    // Also reached without any arguments. Only nil is skipped, so false is a valid result.
    if (first > count) return luaL_error(L, "There is no non-nil arguments.");
    lua_settop(L, first);
    return 1;
}

int remove_no_print_char(lua_State* L) {
    const std::u16string text = arg_wide(L, 1);
    const bool leading = lua_toboolean(L, 2) != 0;
    lua_settop(L, 0);
    push_text(L, RemoveNoPrintChar(text, leading));
    return 1;
}

// ---- Numbers

template <bool (*Test)(double)>
int number_test(lua_State* L) {
    // A numeric string such as "12" passes lua_isnumber and is tested by its value. A missing or
    // non-numeric argument answers false for all three tests, so a false IsFinite does not imply a
    // true IsInfinite or IsNaN.
    const bool result = lua_gettop(L) >= 1 && lua_isnumber(L, 1) && Test(lua_tonumber(L, 1));
    lua_settop(L, 0);
    lua_pushboolean(L, result);
    return 1;
}
bool finite(double v) { return std::isfinite(v); }
bool infinite(double v) { return std::isinf(v); }
bool not_a_number(double v) { return std::isnan(v); }

// ---- Splitting texts

int to_character_array(lua_State* L) {
    // Splits into bytes, not characters: "é" is two bytes in UTF-8 and gives two entries. The copy
    // is needed because clearing the stack may let Lua free the original.
    const std::string bytes(arg_bytes(L, 1));
    lua_settop(L, 0);
    push_array(L, bytes, [L](char c) { lua_pushlstring(L, &c, 1); });
    return 1;
}

int to_grapheme_array(lua_State* L) {
    const std::string bytes(arg_bytes(L, 1));
    lua_settop(L, 0);
    lua_newtable(L);
    int index = 0;
    (void)GRAPHEME::ForEachSegmentUtf8(bytes.data(), bytes.data() + bytes.size(), [&](const GRAPHEME::SSEGMENT& s) {
        // The segment bounds are byte offsets into the copy, so a character of several bytes stays
        // whole in one entry.
        lua_pushlstring(L, bytes.data() + s.begin, static_cast<std::size_t>(s.end - s.begin));
        lua_rawseti(L, -2, ++index);
        return true;
    });
    return 1;
}

// ---- Measuring

int get_pixel_length(lua_State* L) {
    // Without flags the text is measured in the message font.
    const std::int32_t flags = lua_gettop(L) >= 2 ? arg_int(L, 2) : 0;
    const std::u16string text = arg_wide(L, 1);
    lua_settop(L, 0);
    lua_pushnumber(L, ScriptPixelLength(text, flags));
    return 1;
}

// ---- Web links

int get_web_site_infomations(lua_State* L) {
    const std::int32_t filter = lua_gettop(L) >= 1 ? arg_int(L, 1) : 0;
    lua_settop(L, 0);
    const std::vector<shell::web_site_info_t> links = shell::GetWebSiteInfomations(filter);
    push_array(L, links, [L](const shell::web_site_info_t& link) {
        // Each link becomes an inner table with the text at 1 and the link number at 2. It is left
        // on top for push_array to store.
        lua_createtable(L, 2, 0);
        push_text(L, link.text);
        lua_rawseti(L, -2, 1);
        lua_pushnumber(L, link.link);
        lua_rawseti(L, -2, 2);
    });
    return 1;
}

// ---- The account service

// The userdata's block: the copied answer and whether it still lives, so
// that a collector called twice (a script can reach it through the
// metatable) never destroys it twice.
struct auth_box_t {
    NetService::AuthSource source;
    bool live = true;
};

int do_silent_login(lua_State* L) {
    lua_settop(L, 0);
    NetService::LoginResult result = NetService::Service->Login();
    // Two results when the login needs the user's authorization: the code and the userdata for
    // NET2_ShowDialogLogin. Otherwise the code alone, with failed standing in for a missing one.
    if (result.source) {
        lua_pushnumber(L, NetService::result_code::device_authorization);
        void* block = lua_newuserdata(L, sizeof(auth_box_t));
        // Lua owns the memory and knows nothing of the C++ object in it, so the object is built in
        // place and __gc destroys it. The metatable follows after construction, so the collector
        // cannot meet an unbuilt object.
        new (block) auth_box_t{*result.source, true};
        luaL_getmetatable(L, auth_source_metatable);
        lua_setmetatable(L, -2);
        return 2;
    }
    lua_pushnumber(L, result.code.value_or(NetService::result_code::failed));
    return 1;
}

int show_dialog_login(lua_State* L) {
    auto* box = static_cast<auth_box_t*>(luaL_checkudata(L, 1, auth_source_metatable));
    lua_settop(L, 0);
    // A box that was already collected answers failed without touching its destroyed source.
    const std::int32_t code = box->live ? NetService::Service->ShowDialogLogin(box->source, nullptr)
                                        : NetService::result_code::failed;
    lua_pushnumber(L, code);
    return 1;
}

int collect_auth_source(lua_State* L) {
    auto* box = static_cast<auth_box_t*>(luaL_checkudata(L, 1, auth_source_metatable));
    if (box->live) {
        // Cleared before the destructor runs, so a repeated call finds nothing left to destroy.
        // The block itself is freed by Lua.
        box->live = false;
        box->source.~AuthSource();
    }
    return 0;
}

struct global_t {
    const char* name;
    lua_CFunction function;
};
// Scripts call these functions by exactly these names, spelling included. A function missing from
// this table is not visible to them.
constexpr global_t globals[] = {
    {"_find_file", find_file},
    {"_find_dir", find_dir},
    {"_input_text", input_text},
    {"_inputed_text", inputed_text},
    {"_argc", argc},
    {"_argv", argv},
    {"_reduce", reduce},
    {"_nil_coalescing", nil_coalescing},
    {"_remove_no_print_char", remove_no_print_char},
    {"IsFinite", number_test<finite>},
    {"IsInfinite", number_test<infinite>},
    {"IsNaN", number_test<not_a_number>},
    {"ToCharacterArray", to_character_array},
    {"ToGraphemeArray", to_grapheme_array},
    {"_GetPixelLength", get_pixel_length},
    {"_GetWebSiteInfomations", get_web_site_infomations},
    {"NET2_DoSilentLogin", do_silent_login},
    {"NET2_ShowDialogLogin", show_dialog_login},
};

// ---- Fonts

// The message fonts are a tenth larger than the base text.
constexpr double message_height_factor = 1.1;

// The height comes along inside the logfont; ScriptPixelLength overwrites it before the font is
// acquired.
graphics::D3DFontDesc to_font_desc(const UiText::font_desc_t& from) {
    graphics::D3DFontDesc d;
    d.font = from.logfont;
    d.flags = static_cast<std::uint32_t>(from.flags);
    d.scale = from.scale;
    return d;
}

null_script_font_service_t null_script_font;

}  // namespace

orvik::service::slot_t<script_font_service_t> ScriptFontService("script fonts", null_script_font);

graphics::D3DFontDesc null_script_font_service_t::message_font_record() {
    orvik::service::report_null("script fonts", "message_font_record");
    // The same record that ScriptPixelLength uses by default, so without a font service both
    // message kinds measure alike.
    return to_font_desc(UiText::message_font()[0]);
}

std::optional<std::int32_t> null_script_font_service_t::choice_menu_text_width(std::u16string_view) {
    orvik::service::report_null("script fonts", "choice_menu_text_width");
    // nullopt sends ScriptPixelLength on to measure with an ordinary font.
    return std::nullopt;
}

void RegisterGlobalHelpers(lua_State* L) {
    // Remembered because luaL_newmetatable leaves the metatable on the stack; restoring the top at
    // the end hands the stack back as it was.
    const int top = lua_gettop(L);
    for (const global_t& g : globals) {
        lua_pushcfunction(L, g.function);
        lua_setglobal(L, g.name);
    }
    // Stored in the registry under its name, where the login functions look it up. If it already
    // exists, the same table comes back and its __gc is simply set again.
    luaL_newmetatable(L, auth_source_metatable);
    lua_pushcfunction(L, collect_auth_source);
    lua_setfield(L, -2, "__gc");
    lua_settop(L, top);
}

std::vector<std::u16string> FindDataEntries(std::u16string_view pattern, bool folders) {
    std::vector<std::u16string> names;
    if (!platform::path::is_contained(pattern)) return names;
    // Splits behind the last separator: "img/a*.png" gives the folder "img/" and the wildcard
    // "a*.png". Without a separator the folder is empty, and a pattern that ends in one has no
    // wildcard and lists nothing.
    std::size_t split = pattern.size();
    while (split > 0 && !is_separator(pattern[split - 1])) --split;
    const std::u16string_view folder = pattern.substr(0, split);
    const std::u16string_view wildcard = pattern.substr(split);
    if (wildcard.empty()) return names;
    const fs::path root = platform::path::to_native(GetModuleFolder());
    const platform::path::resolved_t where = platform::path::resolve(root, folder);
    if (!where.found()) return names;
    std::error_code error;
    // A link on the way may lead elsewhere: only folders that really lie
    // below the program folder are listed.
    const fs::path real_root = fs::canonical(root, error);
    // Skipped when the root already failed, so that the first error survives until the check
    // below.
    const fs::path real_folder = error ? fs::path() : fs::canonical(where.path, error);
    if (error) return names;
    // Compares whole path components: the root must be used up completely. A plain text prefix
    // would also accept a neighbour such as "game2" for "game". The root itself passes.
    if (std::mismatch(real_root.begin(), real_root.end(), real_folder.begin(), real_folder.end()).first !=
        real_root.end())
        return names;
    // As on the system the patterns come from, "*.*" names every entry,
    // also those without a dot.
    const std::u16string_view match = wildcard == u"*.*" ? std::u16string_view(u"*") : wildcard;
    // The error_code forms keep a failing folder from throwing; the names found up to then are
    // still returned.
    for (fs::directory_iterator it(real_folder, error), end; !error && it != end; it.increment(error)) {
        const std::u16string name = platform::path::to_game(it->path().filename());
        if (name.empty() || name.front() == u'.') continue;
        std::error_code kind_error;
        // is_directory follows links, and answers false on an error, so an entry of unknown kind
        // is listed among the files.
        if (it->is_directory(kind_error) != folders) continue;
        if (MatchWildcard(match, name)) names.push_back(name);
    }
    // The system gives directory entries in no fixed order; sorting makes the result repeatable.
    std::sort(names.begin(), names.end());
    return names;
}

std::u16string RemoveNoPrintChar(std::u16string_view text, bool leading) {
    const auto line_end = [](char32_t c) { return c == U'\n' || c == U'\r' || c == U'\u2028' || c == U'\u2029'; };
    // The end of the character at i (a surrogate pair counts as one).
    const auto next = [&](std::size_t i) {
        std::size_t j = i;
        (void)platform::text::next_code_point(text, j);
        return j;
    };
    // Works in two stages: marks at the very start when leading is set, then bracketed tags
    // throughout. "*&+a[b1]Hi" with leading loses "*", then "&+a", then "[b1]", and gives "Hi".
    std::size_t start = 0;
    if (leading) {
        while (start < text.size()) {
            const char16_t c = text[start];
            if (c == u'*' || c == u'@' || c == u'+' || c == u'!') {
                ++start;
                continue;
            }
            if (c != u'&' || start + 1 >= text.size()) break;
            // "&", then "+" or "-" when one more character follows, then that
            // character; with nothing after the sign, the sign is it.
            std::size_t at = start + 1;
            if ((text[at] == u'+' || text[at] == u'-') && at + 1 < text.size()) {
                std::size_t k = at + 1;
                // A line end does not count as the character after the sign. "&+" before a line
                // break falls through to the code below, which removes the two characters and
                // keeps the break.
                if (!line_end(platform::text::next_code_point(text, k))) {
                    start = k;
                    continue;
                }
            }
            std::size_t k = at;
            // An "&" directly before a line end stays in the text and ends the leading part.
            if (line_end(platform::text::next_code_point(text, k))) break;
            start = k;
        }
    }
    const auto is_tag_char = [](char16_t c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
    };
    std::u16string out;
    out.reserve(text.size() - start);
    std::size_t i = start;
    while (i < text.size()) {
        const char16_t open = text[i];
        if (open == u'[' || open == u'{') {
            const char16_t close = open == u'[' ? u']' : u'}';
            std::size_t j = i + 1;
            while (j < text.size() && is_tag_char(text[j])) ++j;
            // A tag needs its own kind of closing bracket right after the letters and digits. "[]"
            // is removed too, while "[a b]" and "[a}" stay.
            if (j < text.size() && text[j] == close) {
                i = j + 1;
                continue;
            }
        }
        // Copies a whole code point, so a surrogate pair is not split.
        const std::size_t end = next(i);
        out.append(text.substr(i, end - i));
        i = end;
    }
    return out;
}

std::int32_t ScriptPixelLength(std::u16string_view text, std::int32_t flags) {
    if ((flags & pixel_length_flag::choice_menu) != 0) {
        if (const std::optional<std::int32_t> width = ScriptFontService->choice_menu_text_width(text)) return *width;
    }
    const std::int32_t base = shell::Shell().base_text_height;
    // The fraction is cut off: a base height of 24 gives 26.4 and so 26.
    const std::int32_t message_height = static_cast<std::int32_t>(std::trunc(base * message_height_factor));
    graphics::D3DFontDesc desc;
    std::int32_t height = base;
    switch (flags & pixel_length_flag::kind_mask) {
        case pixel_length_flag::message_setting:
            desc = ScriptFontService->message_font_record();
            height = message_height;
            break;
        case pixel_length_flag::interface_proportional: desc = to_font_desc(UiText::interface_font_p()[0]); break;
        case pixel_length_flag::dialog: desc = to_font_desc(UiText::localized_dialog_font()[0]); break;
        default:
            desc = to_font_desc(UiText::message_font()[0]);
            height = message_height;
            break;
    }
    // Set after the switch because the cases replace the whole record, height included.
    desc.font.lfHeight = height;
    graphics::D3DFont* font = nullptr;
    const graphics::HRESULT hr = graphics::D3DFont::Acquire(desc, &font, 0);
    if (!font) return 0;
    // A font can be present although the call reported failure. It then counts as width 0 but
    // still has to be released.
    const std::int32_t width = platform::gpu::failed(hr) ? 0 : font->MeasureText(text).cx;
    font->Release();
    return width;
}
