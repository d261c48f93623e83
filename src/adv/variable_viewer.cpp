#include "adv/variable_viewer.h"

#include <algorithm>
#include <regex>

#include "adv/scenario_joins.h"
#include "app/dialog_presenter.h"
#include "app/platform_helpers.h"
#include "files/file_lookup.h"
#include "files/file_names.h"
#include "files/ui_text_tables.h"
#include "olib/log_stream.h"
#include "olib/shell_services.h"
#include "platform/format.h"
#include "platform/icu_runtime.h"
#include "script/script_vars.h"

namespace adv {

namespace {

namespace dm = platform::dm;

constexpr std::int32_t script_file_id = 6;
constexpr std::uint32_t utf8_code_page = 65001;

struct column_def_t {
    std::u16string_view header;
    std::int32_t width;
};
// The list's columns, all left aligned; "No." starts hidden (width 0).
constexpr column_def_t columns[] = {
    {u"No.", 0}, {u"Name", 120}, {u"Dec", 40}, {u"Hex", 80}, {u"Comment", 200},
};

// What the open viewer keeps; emptied when its dialog is destroyed.
struct viewer_state_t {
    std::vector<std::string> names;  // in the thread's code page, as GetScriptVar takes them
    std::vector<std::u16string> comments;
};
viewer_state_t& viewer() {
    static viewer_state_t state;
    return state;
}

bool is_cut(char16_t c) { return c == u'\r' || c == u'\n' || c == u'\t'; }
bool is_line_end(char16_t c) { return c == u'\r' || c == u'\n'; }

// Letters by the library's classes where they are there, else Latin ones.
bool variable_viewer_is_letter(char16_t c) {
    if (c < 0x80) return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
    const platform::icu::char_classes_t& classes = platform::icu::char_classes();
    return classes.available() && classes.is_alpha(c) != 0;
}
bool is_name_start(char16_t c) { return c == u'_' || variable_viewer_is_letter(c); }
bool is_name_char(char16_t c) { return is_name_start(c) || (c >= u'0' && c <= u'9'); }

const std::regex& code_page_line() {
    static const std::regex pattern(R"(^\s*//\s*codepage\s+(\d+).*$)");
    return pattern;
}

// Whether the file's first line (up to CR LF, as the text reader takes it)
// names its code page: only then is the reader given the pattern, which
// refuses a file whose first line does not match.
bool names_code_page(const std::u16string& path) {
    const file_data_t file = orvik::load_named_file(path.c_str());
    if (!file) return false;
    const std::string_view bytes(reinterpret_cast<const char*>(file.data.get()), file.size);
    const std::string first(bytes.substr(0, std::min(bytes.find("\r\n"), max_code_page_line + 1)));
    return first.size() <= max_code_page_line && std::regex_search(first, code_page_line());
}

// The offset just after the first token equal to the marker; npos for none.
std::size_t after_marker(std::u16string_view text, std::u16string_view marker) {
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = start;
        while (end < text.size() && !is_cut(text[end])) ++end;
        if (text.substr(start, end - start) == marker) return end;
        if (end >= text.size()) break;
        start = end + 1;
    }
    return std::u16string_view::npos;
}

std::u16string format_value(std::u16string_view pattern, std::int32_t value) {
    char16_t buffer[32];
    if (!platform::format_to(buffer, std::size(buffer), pattern, value).ok()) return {};
    return buffer;
}

void fill_values(platform::list_view_t& list) {
    const std::vector<std::string>& names = viewer().names;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::int32_t value = GetScriptVar(names[i]);
        const auto row = static_cast<std::int32_t>(i);
        list.set_item_text(row, static_cast<std::int32_t>(variable_column::dec), format_value(u"%d", value));
        list.set_item_text(row, static_cast<std::int32_t>(variable_column::hex), format_value(u"%08x", value));
    }
}

// The bottom-right corner of the main window.
void variable_viewer_place(platform::dialog_t& dialog) {
    const auto* window = static_cast<const platform::window::window_t*>(MainWindowHandle);
    if (!window) return;
    const std::optional<shell::pixel_size_t> box = shell::DialogBoxSize(dialog, shell::WindowDpiScale(window));
    if (!box) return;
    dialog.move_to({{window->drawable_width() - box->width, window->drawable_height() - box->height}});
}

void init(platform::dialog_t& dialog) {
    viewer_state_t& state = viewer();
    state = viewer_state_t{};
    std::u16string text;
    if (const char16_t* path = CreateFileName(DataFileNames, script_file_id, variable_list_file.data());
        path && *path) {
        const std::u16string name(path);
        LoadTextFileToString(text, name.c_str(), utf8_code_page, names_code_page(name) ? &code_page_line() : nullptr);
    }
    const char16_t* marker = orvik::UI::get_ui_text(UiText::system_texts, variable_list_marker_text);
    variable_list_t list = ParseVariableList(text, marker ? marker : u"");
    for (const std::u16string& name : list.names) {
        std::string narrow;
        WideToNarrowString(narrow, name.c_str());
        state.names.push_back(std::move(narrow));
    }
    state.comments = std::move(list.comments);

    variable_viewer_place(dialog);
    dialog.set_text(variable_viewer_caption);
    platform::list_view_t* view = dialog.list_view(variable_list_control);
    if (!view) return;
    view->delete_all_items();
    for (const column_def_t& c : columns)
        view->insert_column(view->column_count(), {std::u16string(c.header), c.width, platform::lvcfmt::left});
    for (std::size_t i = 0; i < list.names.size(); ++i) {
        const auto row = view->insert_item(view->item_count(), format_value(u"%d", static_cast<std::int32_t>(i)));
        view->set_item_text(row, static_cast<std::int32_t>(variable_column::name), list.names[i]);
        view->set_item_text(row, static_cast<std::int32_t>(variable_column::comment), state.comments[i]);
    }
    // The values, as a refresh writes them; the dialog is shown without
    // taking the keys from the game.
    dialog.send(dm::user);
    std::string listed;
    for (const std::string& name : state.names) listed += (listed.empty() ? "" : ", ") + name;
    DebugPrintf("%s: %d %s: %s", "VariableViewer", static_cast<int>(state.names.size()), "variables listed",
                listed.c_str());
}

}  // namespace

variable_list_t ParseVariableList(std::u16string_view source, std::u16string_view marker) {
    variable_list_t list;
    const std::size_t start = after_marker(source, marker);
    if (start == std::u16string_view::npos) return list;
    // Cut in place: each name's and each comment's end becomes a terminator.
    std::u16string text(source);
    const std::size_t size = text.size();
    std::size_t i = start;
    while (i < size) {
        const char16_t c = text[i];
        if (c == u'/') {
            while (i < size && !is_line_end(text[i])) ++i;
            continue;
        }
        if (!is_name_start(c)) {
            ++i;
            continue;
        }
        const std::size_t name_start = i;
        while (i < size && is_name_char(text[i])) ++i;
        std::u16string name = text.substr(name_start, i - name_start);
        if (name == u"end") break;
        const char16_t after = i < size ? text[i] : u'\0';
        if (i < size) text[i] = u'\0';
        list.names.push_back(std::move(name));
        // The comment is on the name's own line: a name at its line's end
        // has none, and the search never runs into the next line.
        std::size_t j = i + 1;
        bool found = after == u'/';
        if (!found && i < size && !is_line_end(after)) {
            while (j < size && text[j] != u'/' && text[j] != u'\0' && !is_line_end(text[j])) ++j;
            found = j < size && text[j] == u'/';
        }
        if (!found) {
            list.comments.emplace_back();
            i = j;
            continue;
        }
        while (j < size && (text[j] == u'/' || text[j] == u' ' || text[j] == u'\t')) ++j;
        const std::size_t comment_start = j;
        while (j < size && text[j] != u'\0' && !is_line_end(text[j])) ++j;
        list.comments.push_back(text.substr(comment_start, j - comment_start));
        if (j < size) text[j] = u'\0';
        i = j + 1;
    }
    return list;
}

std::intptr_t VariableViewerProc(platform::dialog_t& dialog, std::uint32_t message, platform::wparam_t,
                                 platform::lparam_t) {
    switch (message) {
        case dm::initdialog: init(dialog); return 0;
        case dm::user:
            if (platform::list_view_t* view = dialog.list_view(variable_list_control)) fill_values(*view);
            return 1;
        case platform::window::wm::size:
            if (platform::control_t* view = dialog.item(variable_list_control)) {
                const platform::dialog_rect_t r = dialog.rect();
                view->set_rect({0, 0, r.cx, r.cy});
            }
            return 0;
        case dm::close:
            dialog.end(0);
            VariableViewer() = variable_viewer_t{};
            return 1;
        case dm::destroy:
            viewer() = viewer_state_t{};
            // Destroyed without a close (the main window went): the script
            // process keeps no handle to it.
            if (VariableViewer().dialog == &dialog) VariableViewer() = variable_viewer_t{};
            return 1;
        default: return 0;
    }
}

const std::vector<std::string>& VariableViewerNames() { return viewer().names; }

}  // namespace adv
