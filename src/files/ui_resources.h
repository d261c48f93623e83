// The program's menu and dialog resources as data: the window menu (151),
// the disguise windows' menus (152 and 153) and the dialog templates, with
// their ids, classes, styles and English texts. The interface text document
// replaces the texts in the current language; the English ones here are
// the fallbacks.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "platform/dialog_model.h"
#include "platform/menu_model.h"

namespace ui_resources {

inline constexpr std::int32_t main_window_menu = 151;
inline constexpr std::int32_t notepad_disguise_menu = 152;
inline constexpr std::int32_t tray_disguise_menu = 153;

// A fresh copy of the menu, which the caller may change; null for a number
// that names no menu.
std::shared_ptr<platform::menu_t> LoadMenuResource(std::int32_t resource);

// The dialog's template, or null.
const platform::dialog_template_t* FindDialogTemplate(std::int32_t resource);
// A fresh dialog made from its template, or null.
std::unique_ptr<platform::dialog_t> CreateDialogResource(std::int32_t resource);
// Every dialog template, in resource order.
std::span<const platform::dialog_template_t> DialogTemplates();

}  // namespace ui_resources
