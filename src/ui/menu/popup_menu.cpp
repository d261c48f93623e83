// The popup menus' model: construction, the metrics table, items, fonts,
// pictures, layout and the menu list.
#include "ui/menu/popup_menu.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/d3d_application.h"
#include "app/settings.h"
#include "app/shell_state.h"
#include "files/binvalue.h"
#include "files/file_lookup.h"
#include "files/file_names.h"
#include "graphics/bokeh.h"
#include "olib/shell_services.h"

namespace {

// "data\%s" with ".dat".
constexpr std::int32_t data_file_id = 4;
// A metrics file has to be exactly this long, one 32-bit integer per metric, or ReadMetrics
// ignores it.
constexpr std::size_t metrics_bytes = CMenu::metrics_count * sizeof(std::int32_t);
// A line of a multi-line item takes its height and a gap of 0.8 lines shared
// among them.
constexpr double line_gap = 0.8;

// Failure is not reported: a missing name or an unreadable file gives a table of zeros, and Layout
// takes a zero border metric as a cue to measure the frame pictures instead.
std::array<std::int32_t, CMenu::metrics_count> ReadMetrics() {
    std::array<std::int32_t, CMenu::metrics_count> table{};
    const char16_t* named = CreateFileName(DataFileNames, data_file_id, u"mainFrame");
    if (!named || !*named) return table;
    const std::u16string path(named);
    const file_data_t data = orvik::LoadFile(path.c_str());
    // Any other size is not ours: the table stays zero.
    if (!data || data.size != metrics_bytes) return table;
    // The values are stored low byte first and put together by hand, so the result depends neither
    // on the host's byte order nor on the buffer's alignment. Bytes 2C 01 00 00 give 0x12C, which
    // is 300.
    for (std::size_t i = 0; i < CMenu::metrics_count; ++i) {
        const std::uint8_t* b = data.data.get() + i * 4;
        table[i] = std::int32_t(std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 |
                                std::uint32_t(b[3]) << 24);
    }
    return table;
}

// A missing picture measures zero, so Layout can use the result without a null check.
std::int32_t TextureWidth(const graphics::texture_ptr& t) { return t ? std::int32_t(t->level_width) : 0; }
std::int32_t TextureHeight(const graphics::texture_ptr& t) { return t ? std::int32_t(t->level_height) : 0; }

// The pictures "<stem>0<ext>" to "<stem>4<ext>" of a path, loaded through the
// texture cache where the file exists.
std::array<graphics::texture_ptr, CMenu::frame_picture_count> LoadFramePictures(std::u16string_view path) {
    std::array<graphics::texture_ptr, CMenu::frame_picture_count> out;
    const std::size_t separator = path.find_last_of(u"\\/");
    // A dot before the last separator belongs to a folder, not to an extension. In "a.b\frame" the
    // dot is at 1 and the separator at 3, so the whole path becomes the stem and the digit goes at
    // the end: "a.b\frame0".
    std::size_t dot = path.rfind(u'.');
    if (dot == std::u16string_view::npos || (separator != std::u16string_view::npos && dot < separator))
        dot = path.size();
    const std::u16string_view stem = path.substr(0, dot), extension = path.substr(dot);
    for (std::size_t n = 0; n < out.size(); ++n) {
        std::u16string name(stem);
        name += char16_t(u'0' + n);
        name += extension;
        // A picture that is missing or fails to load leaves its slot null and the others still
        // load, so a partial set is a valid result.
        if (!FileExists(name.c_str())) continue;
        graphics::D3DTexture* loaded = nullptr;
        if (platform::hr::succeeded(graphics::LoadTexture(name.c_str(), &loaded, 0, 0, 0, 0)) && loaded)
            out[n] = graphics::TakeTexture(loaded);
    }
    return out;
}

}  // namespace

// Built on first use, so a menu constructed during static initialisation already finds it ready.
CMenu::shared_state_t& CMenu::Shared() {
    static shared_state_t state;
    return state;
}

const std::vector<CMenu*>& CMenu::Menus() { return Shared().menus; }
CMenu* CMenu::Focused() { return Shared().focused; }
const std::array<std::int32_t, CMenu::metrics_count>& CMenu::Metrics() { return Shared().metrics; }
CMenu::pending_pointer_t& CMenu::PendingPointer() { return Shared().pending; }
double CMenu::HighlightTime() { return Shared().highlight_time; }
bool CMenu::BalloonShown() { return Shared().balloon != nullptr; }

// Returns the shared input and hover state to its start and drops the shared frame pictures. The
// menu list and the metrics stay, so living menus remain listed and the metrics file is not read
// again.
void CMenu::ResetInputState() {
    shared_state_t& s = Shared();
    s.focused = nullptr;
    for (auto& p : s.pictures) p.reset();
    s.highlight_time = 0;
    s.balloon_countdown = 0;
    s.balloon.reset();
    s.input_block = false;
    s.last_key = key_none;
    s.repeat_countdown = 0;
    s.pressed_part = part_none;
    s.drag_offset = 0;
    s.pending = {};
}

void CMenu::ResetHover() {
    shared_state_t& s = Shared();
    s.highlight_time = 0;
    // The countdown restarts from the setting as it is now, so a changed balloon time takes effect
    // at the next reset.
    s.balloon_countdown = std::int32_t(ProcessSettings().BalloonTime);
    s.balloon.reset();
}

CMenu::CMenu() {
    static std::uint32_t constructed = 0;
    serial_ = ++constructed;
    shared_state_t& s = Shared();
    wheel_accumulator = DIApplication.wheel_offset;
    s.menus.push_back(this);
    if (!s.metrics_read) {
        // Set before the read and whatever its outcome, so a missing file is tried once and not
        // again for each new menu.
        s.metrics_read = true;
        s.metrics = ReadMetrics();
    }
}

// The menu leaves the shared list first, so a callback that walks Menus() during the destroyed
// event no longer meets it.
CMenu::~CMenu() {
    shared_state_t& s = Shared();
    std::erase(s.menus, this);
    // Sent while the items, fonts and pictures still exist, so the callback can read them one last
    // time. Its answer is ignored.
    CallSelectCallback(popup_event::destroyed, 0);
    for (auto& p : frame_pictures) p.reset();
    fitted_fonts.clear();
    font.reset();
    items.clear();
    ReleaseFocus();
    // A focus that a callback handed back to this menu while it went.
    if (s.focused == this) s.focused = nullptr;
    blur_holder.reset();
}

// The menu must have been created with new: when the callback answers the opened event with
// anything but zero, the menu deletes itself and null comes back. The callback then gets the
// destroyed event too, and the caller's old pointer is dead.
CMenu* CMenu::Open(std::int32_t open_y, std::int32_t row_height, callback_t on_event, void* user_pointer,
                   std::uint32_t open_flags) {
    x = automatic;
    y = open_y;
    item_height = row_height;
    // An empty function is stored as null, which CallSelectCallback answers with 0, so a menu
    // without a callback opens normally.
    callback = on_event ? std::make_shared<const callback_t>(std::move(on_event)) : nullptr;
    user = user_pointer;
    flags = open_flags | popup_flag::selection_changed;
    override_width = override_height = automatic;
    if ((flags & popup_flag::no_input_block) == 0) Shared().input_block = true;
    // Gives the opened callback a valid position to read. The second Layout below is needed
    // because the shared pictures can change the border sizes.
    Layout();
    if (CallSelectCallback(popup_event::opened, 0) != 0) {
        delete this;
        return nullptr;
    }
    const shared_state_t& s = Shared();
    // Picture 0 decides for the whole set. Without it the menu keeps its own pictures, such as
    // those the callback set through SetFrameImage.
    if (s.pictures[0]) frame_pictures = s.pictures;
    graphics::D3DFontDesc description;
    if (graphics::SharedFontDescription(shell::Shell().base_text_height, graphics::font_kind::interface, 0,
                                        description))
        SetFont(description);
    Layout();
    return this;
}

std::int32_t CMenu::AddItem(const item_t& description) {
    auto item = std::make_unique<item_t>(description);
    item_t& added = *item;
    items.push_back(std::move(item));
    // Grows in step with items, so both take the same index.
    fitted_fonts.emplace_back();
    const auto index = std::int32_t(items.size() - 1);
    // The font is made on demand from the stored description. If that fails, the item still gets a
    // row of the current height, but its text is not measured.
    if (!font) SetFont(font_description);
    if (!font) {
        content_height += item_height;
        Layout();
        return index;
    }
    std::int32_t lines = 0;
    const graphics::size32_t size = font->MeasureText(added.text, &lines);
    // Replaces the count from MeasureText with the line breaks in the text plus one, so "a\nb"
    // counts as 2 and a trailing break adds a line.
    lines = 1 + std::int32_t(std::count(added.text.begin(), added.text.end(), u'\n'));
    added.extent = {0, 0, size.cx, size.cy};
    if (size.cy != 0 && lines > 1) {
        // Two lines with a measured height of 16 give 2.8 * 16 = 44.8, cut to 44. Single-line text
        // leaves the row height as it was.
        item_height = std::int32_t((lines + line_gap) * size.cy);
        lines_per_item = std::max(lines, lines_per_item);
    }
    added.extent.bottom = item_height;
    content_width = std::max(content_width, size.cx);
    content_height += item_height;
    Layout();
    return index;
}

// The old font goes before the new one is acquired, so a failure leaves the menu without a font,
// and the next AddItem tries again.
void CMenu::SetFont(const graphics::D3DFontDesc& description) {
    font_description = description;
    font.reset();
    graphics::D3DFont* made = nullptr;
    if (graphics::D3DFont::Acquire(description, &made, 0) >= 0 && made) font = graphics::ShareFont(made);
    else if (made) made->Release();
}

// A null name just removes the pictures. The layout is redone because border sizes can follow the
// pictures.
bool CMenu::SetFrameImage(const char16_t* name) {
    for (auto& p : frame_pictures) p.reset();
    if (name) frame_pictures = LoadFramePictures(name);
    Layout();
    return true;
}

// Replaces the shared set that Open copies into a menu; menus already open keep the pictures they
// hold.
bool LoadMenuFrameImage(std::u16string_view path) {
    auto& pictures = CMenu::Shared().pictures;
    for (auto& p : pictures) p.reset();
    pictures = LoadFramePictures(path);
    return true;
}

// A negative index stands for the current item. The index is not checked, so it must name an
// existing item.
CMenu::item_t* CMenu::GetItem(std::int32_t index) {
    if (index < 0) index = current;
    return items[std::size_t(index)].get();
}

// Points into the vector itself, so the pointer is good only until items are added or removed.
// Unlike GetItem, a negative index has no meaning here.
std::unique_ptr<CMenu::item_t>* CMenu::ItemSlot(std::int32_t index) { return &items[std::size_t(index)]; }

bool CMenu::GetItemRect(rect_t& out, std::int32_t index) const {
    if (index >= std::int32_t(items.size())) return false;
    if (index < 0) index = current;
    // Rows scrolled out of view collapse to an empty rectangle at the edge and still answer true.
    // With inner.top 100, rows of 20 and scroll 30, row 0 spans 70 to 90 and becomes 100 to 100,
    // while row 1 keeps its visible part, 100 to 110.
    const std::int32_t top = inner.top + item_height * index - scroll;
    out = {inner.left, std::clamp(top, inner.top, inner.bottom), inner.right,
           std::clamp(top + item_height, inner.top, inner.bottom)};
    return true;
}

std::int32_t CMenu::CallSelectCallback(std::int32_t event, std::intptr_t parameter) {
    if (!callback) return 0;
    // Held here too: the callback may replace itself or end the menu.
    const shared_callback_t call = callback;
    // The menu may be gone when this returns, so no member is touched afterwards, and callers must
    // be as careful.
    return (*call)(this, event, parameter, user);
}

// Also true when there are no menus at all.
bool CMenu::AllMenusHidden() {
    return std::all_of(Shared().menus.begin(), Shared().menus.end(),
                       [](const CMenu* m) { return (m->flags & popup_flag::hidden) != 0; });
}

void CMenu::Layout() {
    const auto& m = Shared().metrics;
    const graphics::texture_ptr &edges = frame_pictures[1], &rows = frame_pictures[2],
                                &corners = frame_pictures[3];
    // The metric counts only when its picture exists; otherwise half the picture is used. For a
    // picture 16 wide, metric 6 gives 6 and metric 0 gives 8; without a picture the border is 0.
    border_width = m[border_width_metric] != 0 && edges ? m[border_width_metric] : TextureWidth(edges) / 2;
    if (!corners) corner_width = 0;
    else if (m[border_width_metric] != 0) corner_width = m[border_width_metric];
    else corner_width = border_width != 0 ? border_width : TextureWidth(corners) / 2;
    border_height = m[border_height_metric] != 0 && rows ? m[border_height_metric] : TextureHeight(rows) / 2;
    if (!corners) corner_height = 0;
    else if (m[border_height_metric] != 0) corner_height = m[border_height_metric];
    else corner_height = border_height != 0 ? border_height : TextureHeight(corners) / 2;

    const std::int32_t cw = override_width != automatic ? override_width : content_width;
    const std::int32_t ch = override_height != automatic ? override_height : content_height;
    std::int32_t left = x != automatic ? x : (GameViewportRect.back_buffer_width - cw) / 2;
    std::int32_t top = y != automatic ? y : (GameViewportRect.back_buffer_height - ch) / 2;
    const shell::shell_state_t& shell = shell::Shell();
    // Moves the menu left until its right border fits: at left 700 with content 200, border 8 and
    // screen 800, left becomes 592.
    if (left + cw + border_width > shell.screen_width) left = shell.screen_width - cw - border_width;
    if (top + ch + border_height > shell.screen_height) top = shell.screen_height - ch - border_height;
    // The left and top borders stay on screen even when the right or
    // bottom ones cannot.
    if (left - border_width < 0) left = border_width;
    if (top - border_height < 0) top = border_height;
    inner = {left, top, left + cw, top + ch};
    outer = {left - border_width, top - border_height, left + cw + border_width, top + ch + border_height};
}
