// The areas of a status page and the cursor's links between them. Every
// selectable section of the page is an area: a help menu laid over its
// rows; the screen's unit list is the page's first group. The handlers
// installed here chain to the ones the menus held before and hold the
// menus, the entries and the build token only weakly: a handler that runs
// after its page was cleared finds nothing to move to.
#include <array>

#include "olib/shell_services.h"
#include "ui/menu/base_menu.h"
#include "ui/menu/menu2.h"
#include "ui/menu/menu_registry.h"
#include "ui/screens/status_viewer.h"

namespace orvik::UI {

namespace {

using menu2::Input_ID;
using input_handler_t = menu2::CMenu2::CommandFilter;

// An area handler's answer for an input it handled.
constexpr Input_ID swallowed = static_cast<Input_ID>(-1);

bool usable(const std::shared_ptr<menu2::CMenu2>& menu) { return menu && !menu->IsAddressedColumnEmpty(); }

// The input focus for a reported menu, as the cursor auto-move asks.
void take_focus(menu2::CMenu2& menu) {
    if (!::CursorAutoMove.enabled) return;
    (void)menu.Focus();
    menu2::CWidgets::GetTopLevel()->focus_state = 2;
}

area_t area_of(const helps_t::list_t& group, bool last) {
    if (group.empty()) return {};
    return (last ? group.back() : group.front())->menu;
}

// Puts a handler in front of the one the menu holds: what it leaves
// (INPUT_NONE) goes on to that one.
void chain_input_handler(menu2::CMenu2& menu, input_handler_t handler) {
    menu.callbacks.second_filter = [handler = std::move(handler), before = std::move(menu.callbacks.second_filter)](
                                       menu2::CMenu2& m, Input_ID id, bool first, bool second, bool third) {
        const Input_ID answer = handler(m, id, first, second, third);
        if (answer != menu2::INPUT_NONE || !before) return answer;
        return before(m, id, first, second, third);
    };
}

// The first of the targets that can be focused.
void focus_first_of(const std::vector<area_t>& targets, std::int32_t direction) {
    for (const area_t& target : targets)
        if (focus_area(target, direction)) return;
}

// The first and last areas of the five groups.
struct page_areas_t {
    area_t first[5], last[5];
};

// The area links of one page, shared by its handlers.
struct area_links_t {
    page_areas_t areas;
    bool has_unit_list = false;  // group 1 holds the master entry
    std::weak_ptr<help_order_t> help_order;
    std::weak_ptr<visiblable_t> viewer;
    helped_status_viewer_t* viewer_raw = nullptr;
    std::weak_ptr<std::int32_t> build_token;
    help_layout_t::decide_rule_t decide;
    help_layout_t::cancel_rule_t cancel;

    const area_t& g(int group, bool last) const { return last ? areas.last[group - 1] : areas.first[group - 1]; }
    bool by_help_order(const area_t& leading, const area_t& trailing) const {
        const std::shared_ptr<help_order_t> order = help_order.lock();
        return focus_by_help_order(order.get(), leading, trailing, g(2, false), g(3, false), g(4, false));
    }
    // The viewer's answer, true once it is gone.
    bool allows_area_entry() const {
        const auto keep = viewer.lock();
        return !keep || viewer_raw->allows_area_entry();
    }
    gameid::UNIT_ID origin_unit() const {
        const auto keep = viewer.lock();
        return keep ? viewer_raw->origin_unit() : 0;
    }
};

// The grid decide of an area: the decide rule for a decided cell, the
// cancel rule for a cancel, and the entry they name takes the cursor.
void area_decide(const area_links_t& links, menu2::CMenu2& menu, bool decided, const menu2::Grid* cell,
                 bool alternate) {
    const input_info::device device = alternate ? input_info::device::mouse : input_info::device::key;
    help_layout_t::rule_result_t target{HELP_ID{0}, HELP_MODE{0}};
    if (decided && cell) {
        if (!links.decide) return;
        menu.MarkDirty(menu2::menu_dirty::cell_fetched);
        const menu2::CMenu2Item* item = menu.GetCell(*cell);
        if (!item) return;
        const std::int32_t* payload = item->user_data.get_if<std::int32_t>();
        target = links.decide(CHAR_ID{links.origin_unit()}, HELP_ID{payload ? *payload : 0}, device);
    } else if (!decided) {
        if (!links.cancel) return;
        target = links.cancel(device);
    }
    if (target.first != 0) (void)helped_status_viewer_t::focus_entry(target.first, 0, target.second);
}

// The handlers every right-hand first area and every passive area gets:
// mute until the build token expires, then active; decides through the
// rules; every input reaches the menu as it came; shown after the build it
// takes the front of the top-level stack.
void install_defaults(const std::shared_ptr<const area_links_t>& links, menu2::CMenu2& menu) {
    menu.SetActive(false);
    menu.callbacks.advance = [token = links->build_token](menu2::CMenu2& m, double) {
        if (!token.expired()) return;
        m.callbacks.advance = nullptr;  // the menu keeps this call's copy until it returns
        // Active as SetActive makes it, without its notice: waking up is
        // no visit of the area.
        std::lock_guard lock(menu2::GetMenuLock());
        if (m.active) return;
        m.active = true;
        menu2::CWidgets::GetTopLevel()->FocusFirstActive();
    };
    menu.callbacks.decide = [links](menu2::CMenu2& m, bool decided, const menu2::Grid* cell, bool alternate) {
        area_decide(*links, m, decided, cell, alternate);
    };
    menu.callbacks.first_filter = [](menu2::CMenu2&, Input_ID id, bool, bool, bool) { return id; };
    menu.callbacks.shown_changed = [token = links->build_token, before = std::move(menu.callbacks.shown_changed)](
                                       menu2::CMenu2& m, bool shown) {
        if (shown && token.expired())
            (void)widget::Menu::push_top_level(std::shared_ptr<menu2::CWidget>(m.weak_from_this()), false);
        if (before) before(m, shown);
    };
}

// The passives' neighbours and their jumps between the groups.
void link_passives(const std::shared_ptr<const area_links_t>& links, const helps_t::list_t& passives) {
    const auto jumps = [links](Input_ID id) {
        if (id == menu2::INPUT_PREVIOUS)
            (void)focus_first_of_four(links->g(1, false), links->g(4, false), links->g(3, false), links->g(2, false));
        else
            (void)focus_first_of_four(links->g(2, false), links->g(3, false), links->g(4, false), links->g(1, false));
    };
    for (std::size_t i = 1; i < passives.size(); ++i) {
        const area_t previous = passives[i - 1]->menu, current = passives[i]->menu;
        const auto link = [jumps](Input_ID step, area_t neighbour) {
            return [jumps, step, neighbour](menu2::CMenu2&, Input_ID id, bool, bool, bool third) {
                if (third) return menu2::INPUT_NONE;
                if (id == step) {
                    (void)focus_area(neighbour, 0);
                    return swallowed;
                }
                if (id == menu2::INPUT_PREVIOUS || id == menu2::INPUT_NEXT) {
                    jumps(id);
                    return swallowed;
                }
                return menu2::INPUT_NONE;
            };
        };
        if (const auto menu = previous.lock()) chain_input_handler(*menu, link(menu2::INPUT_RIGHT, current));
        if (const auto menu = current.lock()) chain_input_handler(*menu, link(menu2::INPUT_LEFT, previous));
    }
    if (passives.empty()) return;
    if (const auto first = passives.front()->menu)
        chain_input_handler(*first, [links](menu2::CMenu2&, Input_ID id, bool no_wrap, bool, bool third) {
            if (id != menu2::INPUT_LEFT || third) return menu2::INPUT_NONE;
            const area_t& unit_list = links->g(1, false);
            const bool listed = links->has_unit_list;
            if (links->allows_area_entry()) {
                if (listed)
                    (void)links->by_help_order(unit_list, {});
                else if (!no_wrap)
                    (void)links->by_help_order({}, {});
            } else if (listed && !no_wrap) {
                (void)links->by_help_order(unit_list, {});
            }
            return swallowed;
        });
    if (const auto last = passives.back()->menu)
        chain_input_handler(*last, [links](menu2::CMenu2&, Input_ID id, bool, bool, bool third) {
            if (id != menu2::INPUT_RIGHT || third) return menu2::INPUT_NONE;
            (void)links->by_help_order({}, links->g(1, false));
            return swallowed;
        });
}

// Up from the top row and down from the bottom row of a right-hand group
// leave it for the neighbouring groups, the no-wrap flag shortening the
// lists.
struct vertical_links_t {
    std::vector<area_t> top, top_no_wrap, bottom, bottom_no_wrap;
};

void link_vertically(menu2::CMenu2& menu, vertical_links_t targets) {
    chain_input_handler(menu, [targets = std::move(targets)](menu2::CMenu2& m, Input_ID id, bool no_wrap, bool,
                                                             bool third) {
        if (third || (id != menu2::INPUT_UP && id != menu2::INPUT_DOWN)) return menu2::INPUT_NONE;
        m.UpdateLayout();
        const std::int32_t row = m.cursor.row;
        if (id == menu2::INPUT_UP) {
            if (row > 0) return menu2::INPUT_NONE;
            focus_first_of(no_wrap ? targets.top_no_wrap : targets.top, 1);
        } else {
            if (row < static_cast<std::int32_t>(m.GetAddressedColumnCellCount()) - 1) return menu2::INPUT_NONE;
            focus_first_of(no_wrap ? targets.bottom_no_wrap : targets.bottom, -1);
        }
        return swallowed;
    });
}

// Left goes to the passives' last area, else the unit list's; right to the
// unit list, else the passives' first area.
void link_horizontally(const std::shared_ptr<const area_links_t>& links, menu2::CMenu2& menu) {
    chain_input_handler(menu, [links](menu2::CMenu2&, Input_ID id, bool first, bool, bool third) {
        if (third) return menu2::INPUT_NONE;
        if (id == menu2::INPUT_LEFT) {
            (void)focus_either(links->g(5, true), links->g(1, true), 0);
            return swallowed;
        }
        if (id == menu2::INPUT_RIGHT && !first) {
            (void)focus_either(links->g(1, false), links->g(5, false), 0);
            return swallowed;
        }
        return menu2::INPUT_NONE;
    });
}

}  // namespace

// --- focus operations --------------------------------------------------------

bool focus_area(const area_t& area, std::int32_t direction) {
    std::shared_ptr<menu2::CMenu2> menu;
    {
        std::lock_guard lock(menu2::GetMenuLock());
        menu = area.lock();
    }
    if (!usable(menu)) return false;
    if (widget::Menu::notify_menu_changed(menu, false)) {
        if (direction < 0) {
            (void)menu->SetCursorCell({0, 0}, true);
        } else if (direction > 0) {
            const auto last = static_cast<std::int32_t>(menu->GetAddressedColumnCellCount()) - 1;
            (void)menu->SetCursorCell({0, last}, true);
        }
        take_focus(*menu);
    }
    return true;
}

bool focus_either(const area_t& a, const area_t& b, std::int32_t direction) {
    return focus_area(a, direction) || focus_area(b, direction);
}

bool focus_first_of_four(const area_t& a, const area_t& b, const area_t& c, const area_t& d) {
    return focus_area(a, 0) || focus_area(b, 0) || focus_area(c, 0) || focus_area(d, 0);
}

bool focus_first_usable(const std::vector<area_t>& areas) {
    for (const area_t& area : areas) {
        const std::shared_ptr<menu2::CMenu2> menu = area.lock();
        if (!usable(menu)) continue;
        if (widget::Menu::notify_menu_changed(menu, false)) {
            take_focus(*menu);
            return true;
        }
    }
    return false;
}

bool focus_by_help_order(const help_order_t* order, const area_t& leading, const area_t& trailing,
                         const area_t& first_2, const area_t& first_3, const area_t& first_4) {
    if (!order || order->empty())
        return focus_area(leading, 0) || focus_area(first_2, 0) || focus_area(first_3, 0) ||
               focus_either(first_4, trailing, 0);
    const std::array<const area_t*, 3> by_group{&first_2, &first_3, &first_4};
    std::vector<area_t> list;
    std::array<bool, 3> listed{};
    if (!leading.expired()) list.push_back(leading);
    for (const HELP_RIGHT group : *order)
        if (group >= 1 && group <= 3) {
            list.push_back(*by_group[group - 1]);
            listed[group - 1] = true;
        }
    for (std::size_t i = 0; i < by_group.size(); ++i)
        if (!listed[i]) list.push_back(*by_group[i]);
    if (!trailing.expired()) list.push_back(trailing);
    return focus_first_usable(list);
}

// --- the page's areas --------------------------------------------------------

void helped_status_viewer_t::link_areas(help_layout_t& context) {
    helps_t::list_t groups[5];
    if (helps_) helps_->sorted_by_kind(groups[0], groups[1], groups[2], groups[3], groups[4]);
    // The areas stack with the unit list.
    if (context.screen_menu) {
        const auto group = context.screen_menu->menu().group;
        for (const auto& list : groups)
            for (help_t* entry : list)
                if (entry->menu && entry->menu->group != group) {
                    entry->menu->group = group;
                    menu2::CWidgets::GetTopLevel()->MarkDirty();
                }
    }

    auto links = std::make_shared<area_links_t>();
    for (int g = 0; g < 5; ++g) {
        links->areas.first[g] = area_of(groups[g], false);
        links->areas.last[g] = area_of(groups[g], true);
    }
    links->has_unit_list = !groups[0].empty();
    links->help_order = help_order_;
    links->viewer = weak_from_this();
    links->viewer_raw = this;
    links->build_token = context.build_token;
    links->decide = context.decide_rule;
    links->cancel = context.cancel_rule;
    const std::shared_ptr<const area_links_t> shared = links;

    std::vector<std::shared_ptr<menu2::CMenu2>> right_firsts;  // groups 2, 3 and 4, when present
    for (int g = 1; g <= 3; ++g)
        if (!groups[g].empty() && groups[g].front()->menu) {
            install_defaults(shared, *groups[g].front()->menu);
            right_firsts.push_back(groups[g].front()->menu);
        }
    for (help_t* passive : groups[4])
        if (passive->menu) install_defaults(shared, *passive->menu);

    link_passives(shared, groups[4]);

    const auto g = [&](int group, bool last) { return shared->g(group, last); };
    const vertical_links_t vertical[3] = {
        {{g(4, true), g(3, true), g(2, true)}, {}, {g(3, false), g(4, false), g(2, false)}, {g(3, false), g(4, false)}},
        {{g(2, true), g(4, true), g(3, true)}, {g(2, true)}, {g(4, false), g(2, false), g(3, false)}, {g(4, false)}},
        {{g(3, true), g(2, true), g(4, true)}, {g(3, true), g(2, true)}, {g(2, false), g(3, false), g(4, false)}, {}},
    };
    for (int group = 1; group <= 3; ++group)
        if (const auto menu = groups[group].empty() ? nullptr : groups[group].front()->menu) {
            link_vertically(*menu, vertical[group - 1]);
            link_horizontally(shared, *menu);
        }

    // The unit list enters the areas, or pages through the units when the
    // viewer keeps its areas closed; the handler lapses with the entries.
    if (context.screen_menu && helps_) {
        context.screen_menu->add_input_handler(
            std::weak_ptr<const void>(helps_), [shared](Input_ID id, bool first, bool second) -> Input_ID {
                if (shared->allows_area_entry()) {
                    if (id == menu2::INPUT_LEFT && !first && !second) {
                        (void)shared->by_help_order({}, shared->g(5, false));
                        return swallowed;
                    }
                    if (id == menu2::INPUT_RIGHT && !second) {
                        (void)focus_first_of_four(shared->g(5, false), shared->g(2, false), shared->g(3, false),
                                                  shared->g(4, false));
                        return swallowed;
                    }
                    return menu2::INPUT_NONE;
                }
                if (id == menu2::INPUT_LEFT) return menu2::INPUT_PAGE_UP;
                if (id == menu2::INPUT_RIGHT) return menu2::INPUT_PAGE_DOWN;
                if (id == menu2::INPUT_PREVIOUS || id == menu2::INPUT_NEXT) return swallowed;
                return menu2::INPUT_NONE;
            });
    }

    // The unit list leads the top-level stack, else the first area.
    if (context.screen_menu) {
        (void)widget::Menu::notify_menu_changed(
            std::shared_ptr<menu2::CWidget>(context.screen_menu->menu().weak_from_this()), true);
        return;
    }
    std::shared_ptr<menu2::CMenu2> first = right_firsts.empty() ? nullptr : right_firsts.front();
    if (!first && !groups[4].empty()) first = groups[4].front()->menu;
    if (first) (void)widget::Menu::notify_menu_changed(first, true);
}

}  // namespace orvik::UI
