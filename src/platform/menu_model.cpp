/*
 * Keeps a menu as a list of items in which a popup item holds another menu, forming a tree. Edits
 * name an item by its position, which looks in this menu only, or by its command, which searches
 * the submenus too. Pointers handed out refer into the list, so they should not be kept across an
 * append, insert or remove.
 */
#include "platform/menu_model.h"

namespace platform {

menu_item_t* menu_t::item(std::size_t position) { return position < items_.size() ? &items_[position] : nullptr; }

const menu_item_t* menu_t::item(std::size_t position) const {
    return position < items_.size() ? &items_[position] : nullptr;
}

const menu_item_t* menu_t::find_command(std::uint32_t command) const {
    // Popups and separators are stored with command 0, so 0 cannot name a command.
    if (command == 0) return nullptr;
    for (const auto& i : items_)
        if (!i.is_popup() && !i.is_separator() && i.command == command) return &i;
    // Submenus are searched only after this menu's own items, so with duplicate commands an outer
    // item wins over a nested one.
    for (const auto& i : items_)
        if (i.submenu)
            if (const menu_item_t* found = i.submenu->find_command(command)) return found;
    return nullptr;
}

menu_item_t* menu_t::find_command(std::uint32_t command) {
    return const_cast<menu_item_t*>(static_cast<const menu_t*>(this)->find_command(command));
}

menu_item_t* menu_t::find(std::uint32_t item_id, bool by_position) {
    return by_position ? item(item_id) : find_command(item_id);
}

menu_t* menu_t::sub_menu(std::size_t position) const {
    return position < items_.size() ? items_[position].submenu.get() : nullptr;
}

bool menu_t::set_item_text(std::uint32_t item_id, bool by_position, std::u16string_view text) {
    menu_item_t* i = find(item_id, by_position);
    if (!i) return false;
    i->text.assign(text);
    return true;
}

bool menu_t::check(std::uint32_t item_id, bool by_position, bool on) {
    menu_item_t* i = find(item_id, by_position);
    if (!i) return false;
    i->flags = on ? (i->flags | mf::checked) : (i->flags & ~mf::checked);
    return true;
}

bool menu_t::enable(std::uint32_t item_id, bool by_position, bool on) {
    menu_item_t* i = find(item_id, by_position);
    if (!i) return false;
    // Enabling clears both bits and disabling sets both, so neither can linger alone.
    i->flags = on ? (i->flags & ~(mf::grayed | mf::disabled)) : (i->flags | mf::grayed | mf::disabled);
    return true;
}

bool menu_t::remove(std::uint32_t item_id, bool by_position) {
    if (by_position) {
        if (item_id >= items_.size()) return false;
        items_.erase(items_.begin() + item_id);
        return true;
    }
    if (item_id == 0) return false;
    for (auto it = items_.begin(); it != items_.end(); ++it)
        if (!it->is_popup() && !it->is_separator() && it->command == item_id) {
            // Erasing invalidates the iterator, so the loop must return at once. Only the first
            // match goes, and popups can be removed by position only.
            items_.erase(it);
            return true;
        }
    for (auto& i : items_)
        if (i.submenu && i.submenu->remove(item_id, false)) return true;
    return false;
}

void menu_t::append(menu_item_t item) { items_.push_back(std::move(item)); }

void menu_t::append_command(std::u16string text, std::uint32_t command, std::uint32_t flags) {
    // The popup bit is masked off because this item has no submenu.
    items_.push_back({std::move(text), command, flags & ~mf::popup, nullptr});
}

void menu_t::append_separator() { items_.push_back({u"", 0, mf::separator, nullptr}); }

void menu_t::append_popup(std::u16string text, std::shared_ptr<menu_t> submenu, std::uint32_t flags) {
    items_.push_back({std::move(text), 0, flags | mf::popup, std::move(submenu)});
}

void menu_t::insert(std::size_t position, menu_item_t item) {
    // A position past the end appends: 9 in a menu of 3 items becomes 3.
    if (position > items_.size()) position = items_.size();
    items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(position), std::move(item));
}

std::shared_ptr<menu_t> menu_t::clone() const {
    auto copy = std::make_shared<menu_t>();
    copy->items_.reserve(items_.size());
    for (const auto& i : items_) {
        menu_item_t c = i;
        // The plain copy still shares the submenu, so without this an edit to the clone's popup
        // would show in the source menu.
        if (i.submenu) c.submenu = i.submenu->clone();
        copy->items_.push_back(std::move(c));
    }
    return copy;
}

std::shared_ptr<menu_t> build_menu(std::span<const menu_template_item_t> items) {
    auto menu = std::make_shared<menu_t>();
    for (const auto& t : items) {
        // Checked first, so a null text never reaches the string conversions below, and the
        // separator flag wins over a popup.
        if (!t.text || (t.flags & mf::separator)) {
            menu->append_separator();
        } else if ((t.flags & mf::popup) || !t.popup.empty()) {
            // Nested entries alone make a popup, even without the flag; append_popup adds the bit.
            menu->append_popup(t.text, build_menu(t.popup), t.flags);
        } else {
            menu->append_command(t.text, t.command, t.flags);
        }
    }
    return menu;
}

}  // namespace platform
