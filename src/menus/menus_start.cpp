/*
 * Connects the menus to the frame tick and to the development view. InstallMenuServices installs
 * the popup service, whose update and draw step the older CMenu menus and then the top level
 * CWidgets registry, and registers factories under the view kinds' names. A factory here checks
 * its JSON entry, logs a message and returns null if a value is wrong, and otherwise builds the
 * widget and wraps it in a view item. Those items own their widgets, while the registry or a view
 * scene draws them, so their own work is mostly to log what happened.
 */
#include "menus/menus_start.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/neighbour_services.h"
#include "graphics/development_view.h"
#include "menus/dialog_support.h"
#include "menus/disguise.h"
#include "menus/system_menu_service.h"
#include "menus/title_service.h"
#include "menus/view_choice_menu.h"
#include "menus/view_list_menu.h"
#include "menus/view_popup_menu.h"
#include "menus/view_scene.h"
#include "olib/device_guards.h"
#include "olib/graphics_services.h"
#include "olib/pre_shared.h"
#include "olib/process.h"
#include "olib/scene_core.h"
#include "olib/service.h"
#include "platform/text.h"
#include "ui/menu/base_menu.h"
#include "ui/menu/draw_guards.h"
#include "ui/menu/item_text.h"
#include "ui/menu/menu2.h"
#include "ui/menu/menu_frame.h"
#include "ui/menu/popup_menu.h"

namespace menus {

namespace gpu = platform::gpu;
using menu2::CWidgets;

// ---------------------------------------------------------------------------
// Panel widget

CPanelWidget::CPanelWidget(const gpu::rect_t& r, std::uint32_t c, bool join_bottom_group)
    : CWidget({float(r.left), float(r.top)}, join_bottom_group), rect(r), color(c) {}

// Takes screen pixels: the vertices are already transformed, so no view or projection matrix moves
// them. Without a device it returns before any state is touched. No blend state is set here, so
// whether the alpha in argb shows as transparency depends on what the caller has set.
void FillRect(float left, float top, float right, float bottom, std::uint32_t argb) {
    gpu::device_t* d = orvik::graphic::Device();
    if (!d) return;
    struct vertex_t {
        float x, y, z, rhw;
        std::uint32_t color;
    };
    // Corners on half pixels cover exactly the rectangle's pixels.
    const float l = left - 0.5f, t = top - 0.5f, r = right - 0.5f, b = bottom - 0.5f;
    // The order is top left, top right, bottom left, bottom right, which a strip turns into two
    // triangles sharing a diagonal. With left 10 and right 20 the edges lie at 9.5 and 19.5, so
    // the pixel centres 10 to 19 are covered, ten pixels in all. An rhw of 1 leaves out
    // perspective.
    const vertex_t quad[4] = {{l, t, 0.5f, 1, argb}, {r, t, 0.5f, 1, argb}, {l, b, 0.5f, 1, argb},
                              {r, b, 0.5f, 1, argb}};
    // The guards are named locals so that they last through the draw call at the end; an unnamed
    // temporary would already be gone at its own semicolon.
    orvik::graphic::fvf_guard_t fvf(gpu::fvf::xyzrhw | gpu::fvf::diffuse);
    orvik::graphic::texture_guard_t no_texture;
    // The vertex colour alone, its alpha included.
    using stage_guard_t = orvik::graphic::texture_stage_state_guard_t;
    // Selectarg1 hands on its first argument unchanged, and that argument is the diffuse colour.
    // Colour and alpha have separate operations in a stage, so both need the pair of settings.
    stage_guard_t stage[4] = {{0, gpu::tss::colorop, gpu::top::selectarg1},
                              {0, gpu::tss::colorarg1, gpu::ta::diffuse},
                              {0, gpu::tss::alphaop, gpu::top::selectarg1},
                              {0, gpu::tss::alphaarg1, gpu::ta::diffuse}};
    // The stride is 20 bytes, four floats and one 32-bit colour, and must match the vertex format
    // set above. A field added to vertex_t needs a change there too.
    d->draw_primitive_up(gpu::pt::trianglestrip, 2, quad, sizeof(vertex_t));
}

// The flag is ignored, so the panel fills the same rectangle whichever value it is called with.
void CPanelWidget::Draw(bool) {
    FillRect(float(rect.left), float(rect.top), float(rect.right), float(rect.bottom), color);
}

// Returning the flags as they came means that a panel claims no input for itself.
std::uint32_t CPanelWidget::OnInput(const menu2::InputEvent&, std::uint32_t flags) { return flags; }

namespace {

// ---------------------------------------------------------------------------
// Services

// The frame tick's popup menus: the older popup menus first, then the
// widget registry.
class popup_menus_t final : public shell::popup_menu_service_t {
public:
    void update(double dt) override {
        CMenu::UpdateAll(dt);
        CWidgets::GetTopLevel()->Update(dt);
    }
    // The registry draws after the older menus, so its widgets land over them. AdvanceFrame is
    // called after Draw and not from update, which ties it to frames drawn and not to time passed.
    void draw() override {
        CMenu::DrawAll();
        CWidgets* top = CWidgets::GetTopLevel();
        top->Draw();
        top->AdvanceFrame();
    }
    // Window messages go to the older menus alone; the registry gets nothing from here.
    shell::lresult_t message(shell::window_t& window, std::uint32_t message, shell::wparam_t wparam,
                             shell::lparam_t lparam) override {
        return CMenu::OnWindowMessage(&window, message, wparam, lparam);
    }
    bool all_hidden() override { return CMenu::AllMenusHidden(); }
    void load_frame_image(std::u16string_view path) override { (void)LoadMenuFrameImage(path); }
    // Asks whether the older menus' list has entries, not whether one of them is visible. Widgets
    // of the registry don't count; top_level_widget_open answers for those.
    bool any_registered() override { return !CMenu::Menus().empty(); }
    bool top_level_widget_open() override {
        CWidgets* top = CWidgets::GetTopLevel();
        // The lock is held for the whole walk, because entries must not change under the loop. An
        // entry may hold a null widget, which is skipped.
        std::lock_guard lock(menu2::GetMenuLock());
        for (const auto& [widget, stamp] : top->entries)
            if (widget && widget->IsVisible()) return true;
        return false;
    }
};

// Appends a cell to a column (-1: a row label); false beyond the columns.
bool AppendCell(menu2::CMenu2& menu, std::int32_t column, const std::u16string& text, std::uint32_t flags) {
    // The size is cast to a signed type because comparing -1 as unsigned would make it a huge
    // number and refuse the row labels. With two columns, -1, 0 and 1 are accepted. The callers in
    // this file hold the menu lock.
    if (column < -1 || column >= std::int32_t(menu.columns.size())) return false;
    auto& cells = column < 0 ? menu.row_labels : menu.columns[std::size_t(column)].cells;
    cells.emplace_back().text = text;
    cells.back().flags = flags;
    menu.MarkDirty(menu2::menu_dirty::items);  // adding a cell
    return true;
}

// ---------------------------------------------------------------------------
// The development view's "menu_panel" and "menu_balloon" entries

// What the items of one view say once between them.
struct view_reports_t {
    // Each flag turns true at the first report and is not reset, so three panels in one view log
    // their layers once.
    bool layers = false;
    bool balloon = false;
    bool framed_menu = false;
};
std::shared_ptr<view_reports_t> ViewReports() {
    // Only the items own the flags. Once the last item holding them is gone, the weak pointer is
    // empty and the next item starts a fresh set, so a later view reports again.
    static std::weak_ptr<view_reports_t> current;
    std::shared_ptr<view_reports_t> reports = current.lock();
    if (!reports) current = reports = std::make_shared<view_reports_t>();
    return reports;
}

class panel_item_t final : public graphics::view_item_t {
public:
    panel_item_t(std::shared_ptr<CPanelWidget> panel, graphics::view_log_t log)
        : panel_(std::move(panel)), log_(std::move(log)), reports_(ViewReports()) {}
    void update(double) override {
        // A count below 2 logs nothing and leaves the flag false, so a later frame with 3 layers
        // still gets its line.
        const std::uint32_t layers = menu2::LastStencilLayerCount();
        if (!reports_->layers && layers >= 2) {
            reports_->layers = true;
            log_(std::to_string(layers) + " groups drawn with stencil layers");
        }
    }
    void draw() override {}  // the frame tick draws the registry

private:
    // Not read after construction: it keeps the widget alive, since Add was given a plain pointer.
    std::shared_ptr<CPanelWidget> panel_;
    graphics::view_log_t log_;
    std::shared_ptr<view_reports_t> reports_;
};

// Asks for a balloon, follows it by its serial number and dismisses it at the end. The
// destructor's body runs before item_ is freed, so the balloon is dismissed while the item it
// refers to still exists.
class balloon_item_t final : public graphics::view_item_t {
public:
    balloon_item_t(menu2::CMenu2Item::SBalloonParam param, std::unique_ptr<menu2::CMenu2Item> item,
                   graphics::view_log_t log)
        : item_(std::move(item)), param_(param), log_(std::move(log)), reports_(ViewReports()) {
        // The pointer is taken from item_ and not from the constructor's argument, which is null
        // after the move. It has to be set before request() passes param_ on.
        param_.item = item_.get();
        request();
    }
    // Its balloon goes with it, while the device and the balloon list exist.
    ~balloon_item_t() override { CWidgets::GetTopLevel()->DismissBalloon(serial_); }
    // With serial 7, a pending request numbered 7 means wait, and a shown balloon numbered 7 is
    // logged. If neither carries the 7, the balloon is asked for again and gets its new serial
    // from that call. A serial of 0 ends the attempts. Since the flag is shared, one balloon shown
    // also ends them for the view's other balloon items.
    void update(double) override {
        if (reports_->balloon || serial_ == 0) return;
        CWidgets* top = CWidgets::GetTopLevel();
        if (top->balloon && top->balloon_serial == serial_) {
            reports_->balloon = true;
            log_("balloon shown");
        } else if (!top->balloon_request || top->balloon_request->serial != serial_) {
            // A change of the registry dropped it before its delay ran out.
            request();
        }
    }
    void draw() override {}

private:
    void request() { serial_ = menu2::CMenu2Item::CDefaultBalloon()(nullptr, param_); }

    std::unique_ptr<menu2::CMenu2Item> item_;
    menu2::CMenu2Item::SBalloonParam param_;
    graphics::view_log_t log_;
    std::shared_ptr<view_reports_t> reports_;
    std::uint32_t serial_ = 0;
};

std::unique_ptr<graphics::view_item_t> MakePanel(const nlohmann::json& entry, const graphics::view_log_t& log) {
    const auto x = Coordinate(entry, "x"), y = Coordinate(entry, "y");
    const auto w = Coordinate(entry, "width"), h = Coordinate(entry, "height");
    // The 0 is the fallback for an absent key, so the result alone can't show whether a colour was
    // given. The check below asks for the key itself.
    const auto color = graphics::ViewEntryColor(entry, "color", 0);
    if (!entry.contains("color") || !color) {
        log("a menu panel needs a \"color\" in hexadecimal ARGB");
        return nullptr;
    }
    // The empty optionals are ruled out first, because the size tests behind them read the values.
    if (!x || !y || !w || !h || *w <= 0 || *h <= 0) {
        log("a menu panel needs a \"width\" and a \"height\" above 0, and all four within 100000");
        return nullptr;
    }
    // The rectangle stores edges, not sizes: x 100 with width 50 gives a right edge of 150.
    auto panel = std::make_shared<CPanelWidget>(gpu::rect_t{*x, *y, *x + *w, *y + *h}, *color);
    // Add must come before the move in the next line, which leaves panel null.
    CWidgets::GetTopLevel()->Add(panel.get());  // each panel forms a group of its own
    return std::make_unique<panel_item_t>(std::move(panel), log);
}

std::unique_ptr<graphics::view_item_t> MakeBalloon(const nlohmann::json& entry, const graphics::view_log_t& log) {
    auto item = std::make_unique<menu2::CMenu2Item>();
    item->balloon_text = platform::text::utf8_to_utf16(graphics::ViewEntryText(entry, "text"));
    // Tested after the conversion, so a missing text and an empty one both end here.
    if (item->balloon_text.empty()) {
        log("a menu balloon needs a \"text\"");
        return nullptr;
    }
    const auto x = Coordinate(entry, "x"), y = Coordinate(entry, "y");
    const auto w = Coordinate(entry, "width"), h = Coordinate(entry, "height");
    // Unlike a panel, a balloon has no lower limit on its width and height, so 0 is accepted.
    if (!x || !y || !w || !h) {
        log("a menu balloon's \"x\", \"y\", \"width\" and \"height\" lie within 100000");
        return nullptr;
    }
    menu2::CMenu2Item::SBalloonParam param;
    param.x = float(*x);
    param.y = float(*y);
    param.width = float(*w);
    param.height = float(*h);
    return std::make_unique<balloon_item_t>(param, std::move(item), log);
}

// A framed menu over the panels: its standard frame with the blurred scene
// behind it, drawn by the registry through the menu's own draw.
class framed_menu_item_t final : public graphics::view_item_t {
public:
    framed_menu_item_t(std::shared_ptr<menu2::CMenu2> menu, graphics::view_log_t log)
        : menu_(std::move(menu)), log_(std::move(log)), reports_(ViewReports()) {
        // The callback captures its own share of the flag and not the item, so it stays valid even
        // if the menu outlives the item. A stencil pass doesn't count as drawn. Logging is left to
        // update, outside the draw.
        menu_->callbacks.after_draw = [drawn = drawn_](const menu2::CMenu2&, bool stencil_pass) {
            if (!stencil_pass) *drawn = true;
        };
    }
    void update(double) override {
        if (reports_->framed_menu || !*drawn_) return;
        reports_->framed_menu = true;
        log_("framed menu drawn");
    }
    void draw() override {}  // the frame tick draws the registry

private:
    std::shared_ptr<menu2::CMenu2> menu_;
    graphics::view_log_t log_;
    std::shared_ptr<view_reports_t> reports_;
    std::shared_ptr<bool> drawn_ = std::make_shared<bool>(false);
};

std::unique_ptr<graphics::view_item_t> MakeFramedMenu(const nlohmann::json& entry, const graphics::view_log_t& log) {
    const auto x = Coordinate(entry, "x"), y = Coordinate(entry, "y");
    const auto w = Coordinate(entry, "width"), h = Coordinate(entry, "height");
    if (!x || !y || !w || !h || *w <= 0 || *h <= 0) {
        log("a framed menu needs a \"width\" and a \"height\" above 0, and all four within 100000");
        return nullptr;
    }
    const auto cells = entry.find("cells");
    if (cells == entry.end() || !cells->is_array() || cells->empty()) {
        log("a framed menu needs \"cells\": a list of texts");
        return nullptr;
    }
    const float position[2] = {float(*x), float(*y)}, size[2] = {float(*w), float(*h)};
    // Taken before the menu is made and so released after it: on an early return the half-filled
    // menu is destroyed while the lock is still held.
    std::lock_guard lock(menu2::GetMenuLock());
    auto menu = std::make_shared<menu2::CMenu2>(position, size, nullptr);
    for (const nlohmann::json& cell : *cells) {
        // Texts are checked while the menu fills up. A wrong third cell drops the menu with its
        // first two, which is harmless to the registry because Add comes last.
        if (!cell.is_string()) {
            log("a framed menu's cells are texts");
            return nullptr;
        }
        AppendCell(*menu, 0, platform::text::utf8_to_utf16(cell.get<std::string>()), 0);
    }
    // The cast gives null for another kind of appearance, and the menu then keeps its background
    // as it is.
    if (auto* frame = dynamic_cast<menu2::CStandardFrameAppearance*>(menu->frame.appearance.get()))
        frame->blurred_background = true;
    CWidgets::GetTopLevel()->Add(menu.get());  // above the panels
    return std::make_unique<framed_menu_item_t>(std::move(menu), log);
}

// A one-column list of texts, so many rows high, centred on the screen:
// keys, pad and pointer move its cursor and scroll it; deciding a row says
// which in the log.
class menu_list_item_t final : public graphics::view_item_t {
public:
    menu_list_item_t(std::shared_ptr<menu2::CMenu2> menu, graphics::view_log_t log)
        : menu_(std::move(menu)), log_(std::move(log)) {
        // Called with the scroll offset in force; index 1 is the vertical one. An unchanged offset
        // is skipped, and as scrolled_to_ starts at 0, a list resting at its top logs nothing.
        menu_->callbacks.scrolled = [this](menu2::CMenu2& menu, const float*, const float* applied) {
            if (applied[1] == scrolled_to_) return;
            scrolled_to_ = applied[1];
            const menu2::SMenuLayout& layout = menu.GetLayout();
            const std::int32_t first = layout.first_visible[1];
            // Rows count from 0. With 30 rows, a page of 8 and first row 5, the last is min(30,
            // 13) - 1 = 12; from row 25 it is min(30, 33) - 1 = 29. The sum is made in 64 bits so
            // that it can't overflow.
            const std::int64_t last =
                std::min<std::int64_t>(layout.row_count, std::int64_t(first) + menu.GetPageSize().row) - 1;
            log_("list scrolled to " + std::to_string(std::lround(applied[1])) + " pixels: rows " +
                 std::to_string(first) + " to " + std::to_string(last) + " shown");
        };
    }
    // The callback holds a plain pointer to this item, and log_ is destroyed before menu_.
    // Clearing it first, under the lock, keeps a late scroll from reaching members that are gone.
    ~menu_list_item_t() override {
        std::lock_guard lock(menu2::GetMenuLock());
        menu_->callbacks.scrolled = nullptr;
    }
    void update(double) override {
        if (placed_) return;
        placed_ = true;
        std::lock_guard lock(menu2::GetMenuLock());
        // Position and width were left automatic, so the layout has to be worked out before the
        // numbers below mean anything. This happens once per item, at its first update.
        menu_->PrepareLayout();
        const float x = menu_->construction_value.x, y = menu_->construction_value.y;
        log_("menu at (" + std::to_string(std::lround(x)) + ", " + std::to_string(std::lround(y)) + ") size " +
             std::to_string(std::lround(menu_->size[0])) + " x " + std::to_string(std::lround(menu_->size[1])));
    }
    void draw() override {}  // the frame tick draws the registry

private:
    std::shared_ptr<menu2::CMenu2> menu_;
    graphics::view_log_t log_;
    bool placed_ = false;
    float scrolled_to_ = 0;
};

std::unique_ptr<graphics::view_item_t> MakeMenuList(const nlohmann::json& entry, const graphics::view_log_t& log) {
    // Without the key the list is 8 rows high.
    const auto rows = graphics::ViewEntryNumber(entry, "rows", 8, 1, 100);
    if (!rows) {
        log("a menu list's \"rows\" is a number from 1 to 100");
        return nullptr;
    }
    const auto cells = entry.find("cells");
    // All cells are checked before the menu exists, so the conversions further down can't meet a
    // value that isn't a text.
    if (cells == entry.end() || !cells->is_array() || cells->empty() ||
        !std::all_of(cells->begin(), cells->end(), [](const nlohmann::json& c) { return c.is_string(); })) {
        log("a menu list needs \"cells\": a list of texts");
        return nullptr;
    }
    const auto wrap = entry.find("wrap");
    if (wrap != entry.end() && !wrap->is_boolean()) {
        log("a menu list's \"wrap\" is true or false");
        return nullptr;
    }
    std::lock_guard lock(menu2::GetMenuLock());
    const float centred[2] = {menu2::automatic, menu2::automatic};
    // The log is copied into the callback, because the reference is only good during this call. A
    // cancel, or a decision without a position, logs nothing.
    auto decided = [log](menu2::CMenu2&, bool decide, const menu2::Grid* position, bool) {
        if (decide && position) log("decided row " + std::to_string(position->row));
    };
    auto menu = std::make_shared<menu2::CMenu2>(centred, centred, decided);
    for (const nlohmann::json& cell : *cells) AppendCell(*menu, 0, platform::text::utf8_to_utf16(cell.get<std::string>()), 0);
    // The missing key is tested first: it means no wrapping, and the end iterator must not be
    // read.
    menu->SetWrap(false, wrap != entry.end() && wrap->get<bool>());
    // Its width from its texts, its height so many rows of the cell font.
    const float size[2] = {menu2::automatic, float(std::trunc(*rows)) * menu->GetLineHeight()};
    menu->SetMenuSize(size);
    CWidgets::GetTopLevel()->Add(menu.get());  // above everything else of the view
    return std::make_unique<menu_list_item_t>(std::move(menu), log);
}


// ---------------------------------------------------------------------------
// The development view's "widget_menu" entry

namespace widget_menu = orvik::widget::Menu;

struct line_text_t {
    std::u16string text;
};

// Declared ahead because the item's base takes the menu type as a template argument, and the menu
// in turn needs the complete item.
class line_menu_t;

struct line_item_t final : widget_menu::base_item_t<line_item_t, line_menu_t, line_text_t> {
    explicit line_item_t(std::u16string text) : base_item_t(line_text_t{std::move(text)}) {}
};

// The smallest base menu: one column of text rows, each row's user data
// its item.
class line_menu_t final : public widget_menu::base_menu_t<line_item_t, line_menu_t>,
                          public orvik::widget::writable_rect_t<line_menu_t>,
                          public orvik::widget::writable_alpha_t<line_menu_t> {
public:
    // Made by pre_shared::make_shared<line_menu_t>(rect, font size).
    line_menu_t(const std::shared_ptr<line_menu_t>& self, const orvik::widget::rect_t& r, std::uint32_t font_size)
        : orvik::UpdateV2::node_t(self), base_menu_t(self, false, font_size) {
        rect = r;
        // Joins the grid's decisions to the base menu, which is how a decided row reaches its
        // item's decide_callback.
        menu().callbacks.decide = grid_decide_handler();
    }
    const orvik::widget::rect_t& frame_rect() const override { return rect; }
    double frame_opacity() const override { return alpha; }

    // The second value says whether the cell exists, the first which item it carries. A row
    // without an item gives null and true; a column other than 0 gives null and false.
    std::pair<const widget_menu::base_item_i*, bool> item_at(widget_menu::cell_t cell) const override {
        const menu2::CMenu2Item* row = cell.column == 0 ? menu().GetCell(cell) : nullptr;
        return {row ? item_of(*row) : nullptr, row != nullptr};
    }
    std::pair<widget_menu::base_item_i*, bool> item_at(widget_menu::cell_t cell) override {
        const menu2::CMenu2Item* row = cell.column == 0 ? menu().GetCell(cell) : nullptr;
        return {row ? item_of(*row) : nullptr, row != nullptr};
    }

    std::shared_ptr<line_item_t> add(std::u16string text) {
        // The item takes a copy because the text is moved into the cell below; the other way round
        // the item would be left with an empty text.
        auto item = std::make_shared<line_item_t>(text);
        std::lock_guard lock(menu2::GetMenuLock());
        // The cell's user data holds the shared pointer that item_at later reads back, so caller
        // and row refer to the same item.
        menu().columns[0].cells.emplace_back(std::move(text), 0u, item->row_color(), orvik::Any::any_t(item));
        menu().MarkDirty(menu2::menu_dirty::cells_changed);
        return item;
    }
};

// How far the menu stands inside its frame box, in design pixels.
constexpr std::int32_t widget_menu_inset = 40;
constexpr std::uint32_t widget_menu_font_size = 20;

std::unique_ptr<graphics::view_item_t> MakeWidgetMenu(const nlohmann::json& entry, const graphics::view_log_t& log) {
    const auto x = Coordinate(entry, "x"), y = Coordinate(entry, "y");
    const auto w = Coordinate(entry, "width"), h = Coordinate(entry, "height");
    // A width of exactly 80 is refused, since the inset of 40 on both sides would leave nothing;
    // 81 leaves one pixel.
    if (!x || !y || !w || !h || *w <= 2 * widget_menu_inset || *h <= 2 * widget_menu_inset) {
        log("a widget menu needs a \"width\" and a \"height\" above " + std::to_string(2 * widget_menu_inset) +
            ", and all four within 100000");
        return nullptr;
    }
    const auto rows = entry.find("rows");
    if (rows == entry.end() || !rows->is_array() || rows->empty() ||
        !std::all_of(rows->begin(), rows->end(), [](const nlohmann::json& r) { return r.is_string(); })) {
        log("a widget menu needs \"rows\": a list of texts");
        return nullptr;
    }
    // The scene first: the widgets and the button join its containers.
    auto core = MakeViewScene();
    const orvik::widget::rect_t outer{float(*x), float(*y), float(*x + *w), float(*y + *h)};
    // With x 100 and width 300 the box runs from 100 to 400 and the menu inside it from 140 to
    // 360.
    const orvik::widget::rect_t inner{outer.left + widget_menu_inset, outer.top + widget_menu_inset,
                                      outer.right - widget_menu_inset, outer.bottom - widget_menu_inset};
    auto box = orvik::pre_shared::make_shared<widget_menu::frame_box_t>(outer, 1.0);
    auto menu = orvik::pre_shared::make_shared<line_menu_t>(inner, widget_menu_font_size);
    std::int32_t number = 0;
    for (const nlohmann::json& row : *rows) {
        const std::string text = row.get<std::string>();
        auto item = menu->add(platform::text::utf8_to_utf16(text));
        item->user_value_1 = ++number;
        // Text and log are captured by value, because the callback runs long after this loop's
        // variables are gone. The UTF-8 text is kept for the log, while the menu has its own
        // UTF-16 copy.
        item->decide_callback = [log, text](std::int32_t) { log("decided \"" + text + "\""); };
    }
    menu->set_cancel_with_button([log](std::int32_t) { log("cancel button clicked"); });
    // Stepped: the scene gives the cancel button its input.
    return std::make_unique<view_scene_item_t>(std::move(core),
                                               std::vector<std::shared_ptr<orvik::draw::node_t>>{box, menu}, true);
}

}  // namespace

// Has to run before a view is built from entries of these kinds, since a factory is found by its
// registered name.
void InstallMenuServices() {
    shell::PopupMenuService.install(std::make_shared<popup_menus_t>());
    graphics::RegisterViewKind("menu_panel", MakePanel);
    graphics::RegisterViewKind("menu_balloon", MakeBalloon);
    graphics::RegisterViewKind("menu_frame", MakeFramedMenu);
    graphics::RegisterViewKind("menu_list", MakeMenuList);
    graphics::RegisterViewKind("widget_menu", MakeWidgetMenu);
    graphics::RegisterViewKind("choice_menu", MakeChoiceMenuView);
    graphics::RegisterViewKind("list_menu", MakeListMenuView);
    graphics::RegisterViewKind("popup_menu", MakePopupMenuView);
    InstallSystemMenuService();
    InstallTitleService();
    InstallDialogSupportService();
    InstallCoverService();
}

}  // namespace menus
