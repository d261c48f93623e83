/*
 * Keeps a status panel in step with the entry highlighted in the menus and links its texts to help
 * entries. Showing a helped viewer subscribes it to the highlighted record, and on_highlighted
 * then sets a unit, hands on a candidate or empties the page. A unit's page is emptied first, then
 * drawn by build_status_page, and linked last if help areas are in use. What belongs to one page
 * hangs on a token that clear replaces, so old listeners lapse with it. Process-wide lists hold
 * viewers and help targets weakly, and lookups drop expired entries on the way.
 */
#include "ui/screens/status_viewer.h"

#include <algorithm>

#include "olib/pre_shared.h"
#include "olib/shell_services.h"
#include "ui/bridge.h"
#include "ui/menu/base_menu.h"
#include "ui/menu/menu2.h"
#include "ui/menu/menu_registry.h"

namespace orvik::UI {

namespace {

// The highlighted-entry kinds the viewer follows.
constexpr std::int32_t hot_kind_blank_first = 0;
constexpr std::int32_t hot_kind_blank_second = 1;
constexpr std::int32_t hot_kind_unit_entry = 3;
constexpr std::int32_t hot_kind_active_skill = 9;
constexpr std::int32_t hot_kind_first_candidate = 12;
constexpr std::int32_t hot_kind_second_candidate = 13;

// Gives the fallback both when the field is missing and when it holds another type, so a handler
// need not know how a record was filled.
template <typename T>
T status_viewer_field_or(const hot_inf_t& record, HOT_FIELD key, T fallback) {
    const auto it = record.fields.find(key);
    if (it == record.fields.end()) return fallback;
    const T* value = it->second.get_if<T>();
    return value ? *value : fallback;
}

// The screen's unit list and its rules: the newest live help target
// (expired ones go on the way), else the first live widget menu without
// rules.
struct screen_list_t {
    std::shared_ptr<widget::Menu::base_menu_t<void, void>> list;
    help_layout_t::decide_rule_t decide;
    help_layout_t::cancel_rule_t cancel;
};

screen_list_t find_screen_list() {
    auto& targets = help_targets();
    // Walking from the back finds the newest target first and lets an entry be erased without
    // shifting those still to be visited. The search stops at the first live one, so older expired
    // entries may remain.
    for (std::size_t i = targets.size(); i-- > 0;) {
        if (auto list = targets[i].list.lock()) return {std::move(list), targets[i].decide, targets[i].cancel};
        targets.erase(targets.begin() + static_cast<std::ptrdiff_t>(i));
    }
    // Reached only when no target lives. The cast passes over menus of other types, and an empty
    // result means the page is built without a list.
    for (const auto& entry : widget::Menu::widget_menus())
        if (auto menu = std::dynamic_pointer_cast<widget::Menu::base_menu_t<void, void>>(entry.lock()))
            return {std::move(menu), nullptr, nullptr};
    return {};
}

}  // namespace

// One group for the whole process, created on first use; process_group hands it to the viewers as
// their shared stack.
visiblable_t::group_t& status_panel_stack() {
    static visiblable_t::group_t stack;
    return stack;
}

template <>
visiblable_t::group_t& has_group_t<base_status_viewer_t, 1>::process_group() {
    return status_panel_stack();
}

base_status_viewer_t::base_status_viewer_t(const std::shared_ptr<base_status_viewer_t>& self)
    : status_rows_t(self, &process_group()) {}

// --- helped_status_viewer_t --------------------------------------------------

helped_status_viewer_t::helped_status_viewer_t(const std::shared_ptr<helped_status_viewer_t>& self)
    : base_status_viewer_t(self), pending_(std::make_unique<gameid::UNIT_ID>(0)) {
    // Expired entries go from the front, and then, when one lives, from
    // the back; those between live ones stay.
    auto& viewers = helped_viewers();
    while (!viewers.empty() && viewers.front().expired()) viewers.pop_front();
    if (!viewers.empty())
        while (!viewers.empty() && viewers.back().expired()) viewers.pop_back();
    viewers.push_back(self);
}

helped_status_viewer_t::~helped_status_viewer_t() = default;

// Subscribes the panel once per observables object. The callback holds the panel weakly and locks
// it for the length of the call, so a handler that captured a raw this, as the one in show does,
// never runs on a destroyed panel.
void follow_highlighted(visiblable_t& panel, std::weak_ptr<observables_t>& followed,
                        std::function<void(const hot_inf_t&)> on_record) {
    const std::shared_ptr<observables_t> observables = panel.observables();
    // Showing the panel again with the same observables must not subscribe a second time, or each
    // record would be handled twice.
    if (!observables || followed.lock() == observables) return;
    followed = observables;
    const std::weak_ptr<visiblable_t> weak = panel.weak_from_this();
    (void)observables->highlighted().subscribe_for(
        panel.shared_from_this(),
        [weak, on_record = std::move(on_record)](const hot_inf_t& record) {
            if (const auto keep = weak.lock()) on_record(record);
        },
        nullptr);
}

void helped_status_viewer_t::show() {
    follow_highlighted(*this, followed_, [this](const hot_inf_t& record) { on_highlighted(record); });
    visiblable_t::show();
}

void helped_status_viewer_t::create_content(keep_list_t& keep) {
    text_viewer_ex::create_content(keep);
    // A unit asked for before the content existed was kept in pending_ by start_page and is shown
    // now. The key is copied out first, because reset frees the place it is stored in.
    if (pending_ && *pending_ != 0) {
        const gameid::UNIT_ID key = *pending_;
        pending_.reset();
        set_unit(key);
    }
}

// Ends the page: a new token lets the listeners of the old one lapse, and the unit keys go back to
// 0. The help entries are moved into a local first, so helps_ is already null while they are being
// cleared.
bool helped_status_viewer_t::clear() {
    page_token_ = std::make_shared<std::int32_t>(0);
    shown_ = 0;
    origin_ = 0;
    if (const std::shared_ptr<helps_t> entries = std::move(helps_)) entries->clear();
    help_order_ = std::make_shared<help_order_t>();
    return text_viewer_ex::clear();
}

// Notes the key before clearing, so that create_content can still show the unit if clear fails.
// The keys are set after clear because clear zeroes them. A key of 0 just empties the page and
// returns false.
bool helped_status_viewer_t::start_page(gameid::UNIT_ID key) {
    if (pending_) *pending_ = key;
    if (!clear() || key == 0) return false;
    shown_ = key;
    origin_ = key;
    return true;
}

void helped_status_viewer_t::show_unit(gameid::UNIT_ID key, bool empty_slot) {
    if (!start_page(key)) return;
    // While someone holds the suppression token, the page is drawn with a null context and so has
    // no help entries.
    if (!status_area_suppression().expired()) {
        build_status_page(*this, key, empty_slot, nullptr);
        return;
    }
    std::unique_ptr<help_layout_t> areas = begin_areas();
    build_status_page(*this, key, empty_slot, areas.get());
    // Linking comes last, when the builders have added their entries. begin_areas may have
    // returned null, in which case the page stands without links.
    if (areas) link_areas(*areas);
}

std::unique_ptr<help_layout_t> helped_status_viewer_t::begin_areas() {
    const std::shared_ptr<bridge_i> bridge = this->bridge();
    if (!bridge || !bridge->observables()) return nullptr;
    screen_list_t screen = find_screen_list();
    // The list is passed as a raw pointer here and used again for the listeners, so it may be
    // moved into the layout only at the end.
    helps_ = pre_shared::make_shared<helps_t>(*bridge, screen.list.get());
    if (screen.list) {
        // Both lapse with the page: they are owned by its token.
        const std::weak_ptr<visiblable_t> weak = weak_from_this();
        screen.list->add_cursor_listener(page_token_, [weak, this](const screen_menu_t&, std::int32_t,
                                                                   std::int32_t unit) {
            const auto keep = weak.lock();
            // The unit already shown is not published again.
            return !(keep && shown_ != 0 && unit == shown_);
        });
        screen.list->add_show_listener(page_token_, [weak, this](bool shown) {
            // Forgetting the shown unit when the list hides lets the cursor listener accept the
            // same unit again later.
            if (const auto keep = weak.lock(); keep && !shown) shown_ = 0;
        });
    }
    return std::make_unique<help_layout_t>(*bridge, helps_.get(), std::move(screen.decide),
                                           std::move(screen.cancel), std::move(screen.list), help_order_);
}

void helped_status_viewer_t::on_candidate2(const std::shared_ptr<const Data::synthesize_candidate2_t>&) {
    (void)clear();
}

void helped_status_viewer_t::on_candidate1(const std::shared_ptr<const Data::synthesize_candidate1_t>&,
                                           gameid::SKILL_ID) {
    (void)clear();
}

void helped_status_viewer_t::on_highlighted(const hot_inf_t& record) {
    switch (record.kind) {
    case hot_kind_blank_first:
    case hot_kind_blank_second:
        (void)helped_status_viewer_t::clear();
        break;
    case hot_kind_unit_entry:
        set_unit(record.get_char());
        break;
    // The skill is remembered in any case, but passed on only while the page has no help entries
    // and the last first candidate still lives.
    case hot_kind_active_skill: {
        candidate_skill_ = status_viewer_field_or<gameid::SKILL_ID>(record, hot_skill, 0);
        const auto target = candidate_target_.lock();
        if (!helps_ && target) on_candidate1(target, candidate_skill_);
        break;
    }
    case hot_kind_first_candidate: {
        const auto target =
            status_viewer_field_or<std::shared_ptr<const Data::synthesize_candidate1_t>>(record, hot_candidate1, nullptr);
        // The candidate is held weakly for later skill records, and the skill is reset so that one
        // chosen for an earlier candidate does not carry over.
        candidate_target_ = target;
        candidate_skill_ = 0;
        on_candidate1(target, 0);
        break;
    }
    case hot_kind_second_candidate:
        on_candidate2(status_viewer_field_or<std::shared_ptr<const Data::synthesize_candidate2_t>>(record, hot_candidate2, nullptr));
        break;
    default:
        break;
    }
}

void helped_status_viewer_t::refresh_all() {
    auto& viewers = helped_viewers();
    const std::size_t count = viewers.size();
    // Clearing may change the list, so the index is checked against the current size as well, and
    // viewers added meanwhile are not visited. The locked pointer keeps a viewer alive during its
    // own clear.
    for (std::size_t i = 0; i < count && i < viewers.size(); ++i)
        if (const auto viewer = viewers[i].lock()) (void)viewer->helped_status_viewer_t::clear();
    (void)widget::Menu::notify_menu_changed(nullptr, false);
}

// Moves the cursor to a help entry of the newest live viewer; older viewers are not tried if that
// one lacks the entry. Mode 0 skips the menu notification, and mode 2 also takes the focus if
// automatic cursor movement is on.
bool helped_status_viewer_t::focus_entry(HELP_ID id, std::int32_t direction, HELP_MODE mode) {
    auto& viewers = helped_viewers();
    if (id == 0 || viewers.empty()) return false;
    std::shared_ptr<helped_status_viewer_t> viewer;
    while (!viewers.empty() && !(viewer = viewers.back().lock())) viewers.pop_back();
    if (!viewer || !viewer->helps_) return false;
    const help_t* entry = viewer->helps_->find(id);
    if (!entry) return false;
    const std::shared_ptr<menu2::CMenu2> menu = entry->menu;
    if (!menu || menu->IsAddressedColumnEmpty()) return false;
    if (mode != 0 && !widget::Menu::notify_menu_changed(menu, false)) return false;
    if (direction < 0) {
        (void)menu->SetCursorCell({0, 0}, true);
    } else {
        // The low 16 bits of the id are the row. Row 3 needs a column of at least 4 cells;
        // otherwise the cursor stays where it is and the call still succeeds.
        const std::int32_t row = id & 0xFFFF;
        if (kind_of(id) != help_kind::master && row < static_cast<std::int32_t>(menu->GetAddressedColumnCellCount()))
            (void)menu->SetCursorCell({0, row}, true);
    }
    if (mode == 2 && ::CursorAutoMove.enabled) {
        (void)menu->Focus();
        menu2::CWidgets::GetTopLevel()->focus_state = 2;
    }
    return true;
}

// --- process-wide lists ------------------------------------------------------

std::deque<std::weak_ptr<helped_status_viewer_t>>& helped_viewers() {
    static std::deque<std::weak_ptr<helped_status_viewer_t>> viewers;
    return viewers;
}

std::vector<help_target_t>& help_targets() {
    static std::vector<help_target_t> targets;
    return targets;
}

void add_help_target(const std::shared_ptr<widget::Menu::base_menu_t<void, void>>& list,
                     help_layout_t::decide_rule_t decide, help_layout_t::cancel_rule_t cancel) {
    // The raw address is kept beside the weak pointer so that a target can still be matched once
    // its list is gone. It is compared, not dereferenced.
    help_targets().push_back(help_target_t{list, list.get(), std::move(decide), std::move(cancel)});
}

void remove_help_targets(const void* identity) {
    // Expired targets are removed along with the matching one, whichever identity was asked for.
    std::erase_if(help_targets(),
                  [&](const help_target_t& target) { return target.identity == identity || target.list.expired(); });
}

std::weak_ptr<std::int32_t>& status_area_suppression() {
    static std::weak_ptr<std::int32_t> token;
    return token;
}

// The caller must keep the returned pointer: suppression lasts as long as some copy of it lives.
// Later callers share the living token, so the help areas return only when the last holder lets
// go.
std::shared_ptr<std::int32_t> suppress_status_areas() {
    std::shared_ptr<std::int32_t> token = status_area_suppression().lock();
    if (!token) {
        token = std::make_shared<std::int32_t>(0);
        status_area_suppression() = token;
    }
    return token;
}

}  // namespace orvik::UI
