// Menus as data: the main window's menu bar, the popup copy of it and the
// menus of the disguise windows. Items are addressed by position or by
// command id, as the game addresses them; drawing and driving the menus
// belongs to the interface layer that shows them.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Item flags, with the values the game's menu code compares.
namespace mf {
inline constexpr std::uint32_t grayed = 0x0001;
inline constexpr std::uint32_t disabled = 0x0002;
inline constexpr std::uint32_t checked = 0x0008;
inline constexpr std::uint32_t popup = 0x0010;
inline constexpr std::uint32_t menu_bar_break = 0x0020;
inline constexpr std::uint32_t menu_break = 0x0040;
inline constexpr std::uint32_t separator = 0x0800;
inline constexpr std::uint32_t default_item = 0x1000;
inline constexpr std::uint32_t right_justify = 0x4000;
}  // namespace mf

class menu_t;

struct menu_item_t {
    std::u16string text;
    std::uint32_t command = 0;  // 0 for separators and popups
    std::uint32_t flags = 0;
    std::shared_ptr<menu_t> submenu;  // the popup's menu; null for other items

    bool is_popup() const { return submenu != nullptr; }
    bool is_separator() const { return (flags & mf::separator) != 0; }
};

class menu_t {
public:
    std::size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }

    // By position; null past the end.
    menu_item_t* item(std::size_t position);
    const menu_item_t* item(std::size_t position) const;
    // The first item with the command, this menu first and then each
    // submenu in order, depth first; null when there is none. A command of
    // 0 names no item.
    menu_item_t* find_command(std::uint32_t command);
    const menu_item_t* find_command(std::uint32_t command) const;
    // By command id, or by position when by_position is set.
    menu_item_t* find(std::uint32_t item, bool by_position);

    // The menu opened by the item at position; null when the position is
    // past the end or the item opens nothing.
    menu_t* sub_menu(std::size_t position) const;

    // False when no such item exists.
    bool set_item_text(std::uint32_t item, bool by_position, std::u16string_view text);
    bool check(std::uint32_t item, bool by_position, bool on);
    // Enabled clears grayed and disabled; otherwise both are set.
    bool enable(std::uint32_t item, bool by_position, bool on);
    bool remove(std::uint32_t item, bool by_position);

    void append(menu_item_t item);
    void append_command(std::u16string text, std::uint32_t command, std::uint32_t flags = 0);
    void append_separator();
    void append_popup(std::u16string text, std::shared_ptr<menu_t> submenu, std::uint32_t flags = 0);
    // Inserts before position; past the end appends.
    void insert(std::size_t position, menu_item_t item);
    void clear() { items_.clear(); }

    // A deep copy: every submenu is copied too, so that each copy of a menu
    // loaded from its template can be changed on its own.
    std::shared_ptr<menu_t> clone() const;

private:
    std::vector<menu_item_t> items_;
};

// A menu template, as the program's resources describe a menu: a popup
// item lists its own items.
struct menu_template_item_t {
    const char16_t* text = nullptr;  // null for a separator
    std::uint32_t command = 0;
    std::uint32_t flags = 0;
    std::span<const menu_template_item_t> popup = {};
};

// A fresh menu built from a template.
std::shared_ptr<menu_t> build_menu(std::span<const menu_template_item_t> items);

}  // namespace platform
