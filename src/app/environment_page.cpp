/*
 * Runs a dialog page of display, network and pad switches, turning clicks and selections into
 * registry values and, where a live setting exists, into that too. EnvironmentPageProc receives
 * the messages and passes them to one function per control or group of controls. Display actions
 * end in LoadDisplaySettings(page), which reloads the settings and refills the controls from the
 * result, so the page shows what took effect rather than what was clicked. The pad switches end in
 * refresh_pads, which lists the devices again and numbers the box's items by their place in the
 * lists held in the page state, so box and lists must change together. System facts and pad
 * queries come from the platform unless SetSystemFacts or SetPadSource has put others in place.
 */
#include "app/environment_page.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <memory>
#include <set>
#include <span>

#include "app/d3d_application.h"
#include "app/display_settings.h"
#include "app/modal_dialog.h"
#include "app/neighbour_services.h"
#include "app/registry_settings.h"
#include "app/settings.h"
#include "app/settings_dialog.h"
#include "app/settings_system_page.h"
#include "app/shell_state.h"
#include "app/system_information.h"
#include "files/product_identity.h"
#include "files/ui_text_document.h"
#include "files/ui_text_tables.h"
#include "olib/log_stream.h"
#include "olib/service.h"
#include "olib/shell_services.h"
#include "platform/format.h"
#include "platform/gpu.h"
#include "platform/text.h"

namespace shell {

namespace environment_page {
namespace {

using platform::dialog_t;
namespace gpu = platform::gpu;
namespace xinput = platform::input::xinput;

constexpr const char* page_entry = "146";

// UI texts of the page.
constexpr std::uint32_t text_no_resolution = 145, text_reset_question = 146, text_confirmation = 237;
constexpr std::uint32_t text_pad_automatic = 208, text_pad_chosen = 209;
constexpr std::uint32_t text_pad_slot = 207, text_pad_connected = 206, text_pad_not_found = 215;
constexpr std::uint32_t text_adapter_item = 232;

// The pad mode box's item data.
constexpr std::intptr_t pad_mode_automatic = 0, pad_mode_chosen = 1;

// Support flag bits of the device owner: fullscreen X8R8G8B8, rendering
// in a window.
constexpr std::uint32_t support_fullcolor = 1, support_windowed = 2;
// The Vista bit of the system information record's operating-system flags.
constexpr std::uint32_t os_vista = 1;
// A format with more bits than this is full colour.
constexpr std::uint32_t high_colour_bits = 16;
// "EvrMode2" when the new way of playing movies is off.
constexpr std::uint32_t evr_mode_off = 0xFFFFFFFFu;

// Ties a control to the number of its tooltip in the system texts. init_dialog fetches the texts
// into a list parallel to this table, so entry i of one belongs to entry i of the other.
struct tooltip_t {
    std::int32_t id;
    std::uint32_t text;
};
constexpr tooltip_t tooltips[] = {
    {id_fullscreen, 1},        {id_fullcolor, 2},      {id_resolution, 94},    {id_restore_resolution, 105},
    {id_standard_settings, 119}, {id_highest_resolution, 104}, {id_vsync, 100}, {id_hw_cursor, 101},
    {id_shader, 107},          {id_pad_enable, 108},   {id_pad_mode, 205},     {id_pad_device, 205},
    {id_wheel, 127},           {id_movie_skip, 109},   {id_movie_new_way, 193}, {id_mipmap, 195},
    {id_dwm_off, 196},         {id_d3d9on12, 199},     {id_reset, 198},        {id_connect_network, 160},
    {id_auto_update, 161},
};

// The boxes whose click runs the group write.
constexpr std::int32_t group_boxes[] = {id_fullcolor, id_vsync,       id_shader,      id_hw_cursor,
                                        id_mipmap,    id_dwm_off,     id_wheel,       id_movie_skip,
                                        id_movie_new_way, id_d3d9on12};

// What the page keeps while it exists: there is one page at a time.
struct page_state_t {
    // A counter rather than a flag, so holds can nest: the controls are free again only when the
    // last one is gone.
    std::int32_t filling_pads = 0;  // held while the pad controls are filled
    // The result of the last listing. The pad device box refers to these two lists by position,
    // slots first and devices after them, so changing either without refilling the box makes its
    // items point to other records.
    std::vector<xinput_slot_t> slots;
    std::vector<pad_device_t> devices;
    // Attached to the page in init_dialog and detached in destroy; rescale does without it when it
    // is null.
    std::unique_ptr<dialog_font_scaler_t> scaler;
    // The platform's pads, opened at the first listing and kept until the
    // page goes, so a refresh opens the pad subsystem once.
    std::unique_ptr<platform::input::devices_t> platform_pads;
};
page_state_t& environment_page_state() {
    static page_state_t s;
    return s;
}

// Holds the re-entrancy counter while the pad controls are filled, so the
// selection changes the filling makes run no refresh of their own.
class filling_pads_t {
public:
    // Constructor and destructor pair the count, so the early returns in refresh_pads and an
    // exception during the filling both give the hold back.
    filling_pads_t() { ++environment_page_state().filling_pads; }
    ~filling_pads_t() { --environment_page_state().filling_pads; }
    filling_pads_t(const filling_pads_t&) = delete;
    filling_pads_t& operator=(const filling_pads_t&) = delete;
};

// Both functions are empty until SetPadSource runs; EnvironmentPageProc sees to that before it
// handles a message.
pad_source_t& pad_source() {
    static pad_source_t s;
    return s;
}

// A number without a text gives an empty string, so callers need no null check.
std::u16string environment_page_ui_text(std::uint32_t number) {
    const char16_t* text = orvik::UI::get_ui_text(UiText::system_texts, number);
    return text ? std::u16string(text) : std::u16string();
}

// While this is empty, the three queries below ask the system itself. Once it holds a value, all
// three answer from it, so the facts are replaced together and not one by one.
std::optional<system_facts_t>& replaced_facts() {
    static std::optional<system_facts_t> facts;
    return facts;
}
bool vista() {
    return replaced_facts() ? replaced_facts()->vista : (WriteSystemInformation()->os_flags & os_vista) != 0;
}
bool composition_switchable() {
    return replaced_facts() ? replaced_facts()->composition_switchable : IsDwmCompositionSwitchable();
}
bool has_d3d9on12() { return replaced_facts() ? replaced_facts()->d3d9on12 : Shell().d3d9on12_available; }
// Without a device owner no flag is set, which leaves both the fullscreen and the full colour box
// disabled in LoadDisplaySettings.
std::uint32_t support_flags() {
    const D3DApplication* owner = GetD3DApplication();
    return owner ? owner->support_flags : 0;
}
// The count starts at 0, so a format for which D3DFormatName sets no bits is not taken for full
// colour.
std::uint32_t environment_page_format_bits(std::uint32_t format) {
    std::uint32_t bits = 0;
    (void)D3DFormatName(format, &bits);
    return bits;
}

// Gives exactly 0 or 1, since the result is stored as a registry value and is also used in
// arithmetic, as in 1 - checked(...) for the composition switch. A state other than checked counts
// as 0.
std::uint32_t checked(const dialog_t& page, std::int32_t id) {
    return page.button_state(id) == platform::bst::checked ? 1u : 0u;
}
void check(dialog_t& page, std::int32_t id, bool on) {
    (void)page.check_button(id, on ? platform::bst::checked : platform::bst::unchecked);
}

// A value written with a default: the live value follows, the registry
// only when it differs from the default or is stored already.
void write_with_default(std::u16string_view name, std::uint32_t value, std::uint32_t default_value) {
    // A name without a live field is still written to the registry; the live value is an extra,
    // not a condition.
    if (std::uint32_t* live = FindSetting(ProcessSettings(), name)) *live = value;
    (void)RegWriteDwordUnlessDefault(section_main, name, value, default_value);
}
// A value always written.
void write_always(std::u16string_view name, std::uint32_t value) {
    // Used where the stored value must be explicit even if it equals the default, as with a chosen
    // resolution.
    if (std::uint32_t* live = FindSetting(ProcessSettings(), name)) *live = value;
    (void)RegWriteDword(section_main, name, value);
}
// A deleted value: the live value goes back to its default with it, so
// the reload that follows shows what the next run will read.
void delete_value(std::u16string_view name) {
    // The live value changes only if the name has both a live field and a known default. The
    // registry value is deleted in either case.
    Settings& s = ProcessSettings();
    if (std::uint32_t* live = FindSetting(s, name))
        if (const std::optional<std::uint32_t> d = SettingDefault(name)) *live = *d;
    (void)RegDeleteSettingValue(section_main, name);
}

// Keeps the aspect ratio in step with the size, so a new size should be set through here and not
// in the two fields alone. 1280 by 1024 gives 1.25; a height of 0 gives 16:9 instead of a division
// by zero.
void set_screen_size(std::int32_t width, std::int32_t height) {
    Shell().screen_width = width;
    Shell().screen_height = height;
    DisplayLists().screen_aspect = height == 0 ? 16.0 / 9.0 : double(width) / double(height);
}
void set_desktop_screen_size() {
    const auto [width, height] = GetDesktopModeList();
    set_screen_size(width, height);
}

// ---- Display

void full_screen(dialog_t& page) {
    // The box already shows its new state when the click arrives, so this reads what the user
    // wants and not what is in force.
    const bool fullscreen = checked(page, id_fullscreen) != 0;
    const display_mode_t desktop = AdapterDesktopMode(0);
    const shell_state_t& shell = Shell();
    // One side reaching the desktop's is enough. On a 1920 by 1080 desktop a stored 1280 by 1080
    // is given up when fullscreen is switched off, while 1280 by 720 is kept.
    if (!fullscreen && (shell.screen_width >= std::int32_t(desktop.width) ||
                        shell.screen_height >= std::int32_t(desktop.height))) {
        // A window as large as the desktop would not fit on it.
        set_desktop_screen_size();
        // The refresh rate is not among the deleted values and keeps what was stored.
        for (const char16_t* name : {u"ScreenWidth", u"ScreenHeight", u"DisplayAdapter"}) delete_value(name);
    }
    // Fullscreen is off by default, so a windowed choice reaches the registry only if a value is
    // stored there already; fullscreen is always stored.
    write_with_default(u"Fullscreen", fullscreen ? 1 : 0, 0);
    LoadDisplaySettings(page);
}

// Writes the whole group whichever box was clicked. This works because LoadDisplaySettings has set
// each of these boxes from its setting beforehand: a box that did not show its setting would
// overwrite it here on a click elsewhere.
void group_write(dialog_t& page) {
    write_with_default(u"Vsync", checked(page, id_vsync), 1);
    write_with_default(u"HWCursor", checked(page, id_hw_cursor), 1);
    write_with_default(u"ShaderEnable", checked(page, id_shader), 1);
    write_with_default(u"WheelEnable", checked(page, id_wheel), 1);
    // On Vista the box is hidden and kept checked, so its state is no choice of the user and is
    // not stored.
    if (!vista()) write_always(u"Fullcolor", checked(page, id_fullcolor));
    write_with_default(u"MipMap", checked(page, id_mipmap), 1);
    write_with_default(u"MovieSkip", checked(page, id_movie_skip), 0);
    // Writes 1 or 0xFFFFFFFF but never the default 0, which leaves the choice to the system. The
    // first group write therefore turns an automatic setting into a fixed one.
    write_with_default(u"EvrMode2", checked(page, id_movie_new_way) ? 1 : evr_mode_off, 0);
    // The box says "off" while the value says "on", so it is inverted: checked stores 0, and
    // unchecked gives 1, the default. Where the box is hidden the value is left alone.
    if (composition_switchable()) write_with_default(u"DwmComposition", 1 - checked(page, id_dwm_off), 1);
    if (has_d3d9on12()) write_with_default(u"D3D9On12", checked(page, id_d3d9on12), 0);
    // Stores the fullscreen switch and reloads the page, so the group needs no reload of its own
    // and the page is refilled once, after the last write.
    full_screen(page);
}

// Stores the four values that together name a mode. It does not touch the screen size held in the
// shell state; callers follow it with set_screen_size.
void write_mode(const display_mode_t& mode) {
    write_always(u"ScreenWidth", mode.width);
    write_always(u"ScreenHeight", mode.height);
    write_always(u"RefreshRate", mode.refresh_rate);
    write_always(u"DisplayAdapter", mode.adapter);
}

void choose_resolution(dialog_t& page) {
    const platform::combo_box_t* box = page.combo_box(id_resolution);
    if (!box) return;
    const std::int32_t index = box->cur_sel();
    const std::vector<display_mode_t>& sizes = DisplayLists().window_sizes;
    // The line's number is used directly as the index into window_sizes, so the two must keep the
    // same order. The test also turns away the "no resolution" line, which has number 0 while the
    // list of sizes is empty.
    if (index < 0 || std::size_t(index) >= sizes.size()) return;
    const display_mode_t mode = sizes[std::size_t(index)];
    write_mode(mode);
    // The shell's screen size has to be set before the reload, so that lists, parameters and page
    // are made for the new size.
    set_screen_size(std::int32_t(mode.width), std::int32_t(mode.height));
    LoadDisplaySettings(page);
}

// Switches to fullscreen on the given adapter in the last mode listed for it. That is the highest
// one only as long as fullscreen_modes lists each adapter's modes in ascending order.
void highest_resolution(dialog_t& page, std::uint32_t adapter) {
    const std::vector<display_mode_t>& modes = DisplayLists().fullscreen_modes;
    const auto last = std::find_if(modes.rbegin(), modes.rend(),
                                   [adapter](const display_mode_t& m) { return m.adapter == adapter; });
    // An adapter with no listed mode falls back to its desktop mode. The mode is a copy, so
    // setting its adapter below does not alter the list.
    display_mode_t mode = last != modes.rend() ? *last : AdapterDesktopMode(adapter);
    mode.adapter = adapter;
    write_always(u"Fullscreen", 1);
    write_mode(mode);
    if (!vista()) write_always(u"Fullcolor", environment_page_format_bits(mode.format) > high_colour_bits ? 1 : 0);
    set_screen_size(std::int32_t(mode.width), std::int32_t(mode.height));
    LoadDisplaySettings(page);
}

void adapter_menu(dialog_t& page) {
    // The set drops repeats, as an adapter has many modes, and puts the adapters in ascending
    // order.
    std::set<std::uint32_t> adapters;
    for (const display_mode_t& m : DisplayLists().fullscreen_modes) adapters.insert(m.adapter);
    platform::menu_t menu;
    // Both the label and the command are the adapter's number plus 1. Command 0 has to stay free
    // because the menu returns it when nothing is chosen: picking adapter 0 gives command 1, which
    // becomes 0 again at the call below.
    const std::u16string pattern = environment_page_ui_text(text_adapter_item);
    for (const std::uint32_t adapter : adapters)
        menu.append_command(platform::format(pattern, int(adapter + 1)), adapter + 1);
    // The menu opens at the button's bottom-right corner, in the page's
    // pixels where the dialog font's units are known.
    platform::window::point_t at{};
    if (const platform::control_t* button = page.item(id_highest_resolution)) {
        const platform::dialog_rect_t& r = button->rect();
        const std::optional<dialog_base_units_t> units = DialogSupportService->base_units(page);
        // Dialog units are quarters of the base width and eighths of the base height. With base
        // units 6 and 13, a corner at (100, 40) lies at pixel (150, 65). The fallback of 4 and 8
        // leaves the coordinates as they are.
        const std::int32_t ux = units ? units->x : 4, uy = units ? units->y : 8;
        at.x = (r.x + r.cx) * ux / 4;
        at.y = (r.y + r.cy) * uy / 8;
    }
    const std::uint32_t command = TrackPopupMenu(menu, Shell().main_window, at);
    if (command != 0) highest_resolution(page, command - 1);
}

// Goes to a window at the desktop's size on adapter 0. The shell's size must be set first, since
// the width and height stored below are read back from it.
void standard_settings(dialog_t& page) {
    set_desktop_screen_size();
    const display_mode_t desktop = AdapterDesktopMode(0);
    write_with_default(u"Fullscreen", 0, 0);
    write_always(u"ScreenWidth", std::uint32_t(Shell().screen_width));
    write_always(u"ScreenHeight", std::uint32_t(Shell().screen_height));
    write_always(u"RefreshRate", 0);
    write_always(u"DisplayAdapter", 0);
    if (!vista()) write_always(u"Fullcolor", environment_page_format_bits(desktop.format) > high_colour_bits ? 1 : 0);
    LoadDisplaySettings(page);
}

// Unlike standard_settings this stores nothing: the values are removed and the defaults apply.
// Fullscreen and colour depth keep their settings.
void restore_resolution(dialog_t& page) {
    for (const char16_t* name : {u"ScreenWidth", u"ScreenHeight", u"RefreshRate", u"DisplayAdapter"})
        delete_value(name);
    set_desktop_screen_size();
    LoadDisplaySettings(page);
}

// ---- Network

void refresh_network(dialog_t& page) {
    // Reads the live settings, so it must run after a write. The update switch can be operated
    // only while the network is on, but its own value is kept when the network is switched off.
    const Settings& s = ProcessSettings();
    check(page, id_connect_network, s.ConnectNetwork != 0);
    check(page, id_auto_update, s.AutoUpdate != 0);
    (void)page.enable_item(id_auto_update, s.ConnectNetwork != 0);
}

void network_switch(dialog_t& page, std::int32_t id) {
    Settings& s = ProcessSettings();
    if (id == id_connect_network) {
        write_with_default(u"ConnectNetwork", checked(page, id), 1);
        // Asked of the registry instead of set to true, because a write equal to the default may
        // have left no value there.
        s.ConnectNetworkStored = RegValueExists(section_main, u"ConnectNetwork");
        refresh_network(page);
        return;
    }
    write_with_default(u"AutoUpdate", checked(page, id), 1);
    s.AutoUpdateStored = RegValueExists(section_main, u"AutoUpdate");
    refresh_network(page);
    // The reference sees the value just written. Going past this line takes both switches on, so
    // clearing the update box starts nothing, and neither does a click on the network box, which
    // has returned above.
    if (s.ConnectNetwork == 0 || s.AutoUpdate == 0) return;
    // An installer that was started replaces this program: the start-up
    // dialog ends as its Exit does.
    if (OnlineService->run_update(Shell().main_window) != 0) (void)EndDialog(page.parent(), dialog_result::cancel);
}

// ---- Pads

std::vector<xinput_slot_t> list_xinput_slots() {
    // A slot is listed if it answers, connected or not; any other code drops it. Place and user
    // index can then differ: if user 1 of three fails, places 0 and 1 hold users 0 and 2. An
    // exception ends the loop, but the slots found so far are kept.
    std::vector<xinput_slot_t> slots;
    try {
        for (std::int32_t user = 0; user < xinput::max_users; ++user) {
            const std::uint32_t code = pad_source().xinput_capabilities(user);
            if (code == xinput::success || code == xinput::device_not_connected)
                slots.push_back({user, code == xinput::success});
        }
    } catch (const std::exception& e) {
        DebugPrintf("%s: %s", "XInputGetCapabilities", e.what());
    }
    return slots;
}

// In contrast to the slots, a failed listing gives an empty list and not a partial one. The stable
// sort leaves devices with equal ids in the order the source gave them.
std::vector<pad_device_t> list_game_controllers() {
    std::vector<pad_device_t> devices;
    try {
        devices = pad_source().game_controllers();
    } catch (const std::exception& e) {
        DebugPrintf("%s: %s", "EnumDevices", e.what());
        devices.clear();
    }
    std::stable_sort(devices.begin(), devices.end(),
                     [](const pad_device_t& a, const pad_device_t& b) { return a.joystick_id < b.joystick_id; });
    return devices;
}

// A pad device item's data: 0 for none, else 1 + the record's place in the
// XInput slots followed by the DirectInput devices.
std::intptr_t record_data(std::size_t place) { return std::intptr_t(place + 1); }

void refresh_pads(dialog_t& page) {
    page_state_t& st = environment_page_state();
    // Selecting an item below can bring a change notice back to this page. Without this test such
    // a notice would clear the lists while they are being filled.
    if (st.filling_pads != 0) return;
    filling_pads_t hold;

    const pad_settings_t settings = ReadPadSettings();
    check(page, id_pad_enable, settings.enabled);
    (void)page.enable_item(id_pad_group, settings.enabled);
    (void)page.enable_item(id_pad_mode, settings.enabled);
    if (platform::combo_box_t* mode = page.combo_box(id_pad_mode)) {
        // The wanted line is found by its item data and not by its position, so the order of the
        // lines in the box is free.
        const std::intptr_t want = settings.mode > 0 ? pad_mode_chosen : pad_mode_automatic;
        for (std::int32_t i = 0; i < mode->count(); ++i)
            if (mode->item_data(i) == want) (void)mode->set_cur_sel(i);
    }

    platform::combo_box_t* box = page.combo_box(id_pad_device);
    (void)page.enable_item(id_pad_device, false);
    if (box) box->reset_content();
    // The lists go together with the box's content and before the early returns. A switched-off or
    // automatic pad therefore leaves an empty, disabled box and no records behind.
    st.slots.clear();
    st.devices.clear();
    if (!settings.enabled || settings.mode != 1) return;
    const pad_identity_t identity = ReadPadIdentity(settings.mode);
    if (identity.kind < 1) return;

    // While the devices are listed the choice is automatic, so a run that
    // stops here finds a pad by itself.
    WritePadState(0);
    // The slots must be listed first: the platform's query for user 0 also polls for newly
    // attached pads, which the device listing then finds.
    st.slots = list_xinput_slots();
    st.devices = list_game_controllers();

    // 0 means that the stored pad is not among those listed. The stored kind decides what is
    // compared: the user index for a slot, the GUID for a device.
    std::intptr_t selected = 0;
    if (identity.kind == 2) {
        for (std::size_t i = 0; i < st.slots.size(); ++i)
            if (st.slots[i].user_index == identity.index) selected = record_data(i);
    } else if (identity.kind == 3) {
        for (std::size_t i = 0; i < st.devices.size(); ++i)
            if (std::equal(st.devices[i].guid.begin(), st.devices[i].guid.end(), identity.identity.begin())) {
                // Devices follow the slots in the numbering: with 4 slots, the second device has
                // place 4 + 1 = 5 and item data 6.
                selected = record_data(st.slots.size() + i);
                break;
            }
    }

    if (box) {
        const std::u16string slot_pattern = environment_page_ui_text(text_pad_slot), connected = environment_page_ui_text(text_pad_connected);
        for (std::size_t i = 0; i < st.slots.size(); ++i) {
            // Users are shown counting from 1. A slot without a pad is listed too, with an empty
            // text in place of "connected", so it can be chosen before a pad is plugged in.
            const std::u16string text = platform::format(slot_pattern, int(st.slots[i].user_index + 1),
                                                         st.slots[i].connected ? connected : std::u16string());
            const std::int32_t line = box->add_string(text);
            (void)box->set_item_data(line, record_data(i));
        }
        for (std::size_t i = 0; i < st.devices.size(); ++i) {
            // A device's name is shown as it is: names come from drivers
            // and may hold "%" of their own.
            const std::int32_t line = box->add_string(st.devices[i].name);
            (void)box->set_item_data(line, record_data(st.slots.size() + i));
        }
        for (std::int32_t i = 0; i < box->count() && selected != 0; ++i)
            if (box->item_data(i) == selected) (void)box->set_cur_sel(i);
        // Reached when the stored pad is absent or no line matched. The added line gets no record
        // number, so choose_pad_device takes it for no device and the stored identity survives
        // until the pad is back.
        if (box->cur_sel() == platform::combo_box_t::no_selection)
            (void)box->set_cur_sel(box->add_string(environment_page_ui_text(text_pad_not_found)));
        FitComboDropWidth(*box);
    }
    (void)page.enable_item(id_pad_device, true);
    // The listing came back, so the chosen mode is stored again. The returns further up lie before
    // the automatic state is written and so leave the stored state unchanged.
    WritePadState(1);
}

void pad_enable(dialog_t& page) {
    // On is the default and is written only over a stored value; off differs from it and has to be
    // stored.
    if (checked(page, id_pad_enable)) (void)RegWriteDwordUnlessDefault(section_main, u"PadEnable", 1, 1);
    else (void)RegWriteDword(section_main, u"PadEnable", 0);
    refresh_pads(page);
}

void choose_pad_mode(dialog_t& page) {
    // init_dialog and refresh_pads select lines themselves; those changes must not be stored as if
    // the user had made them.
    if (environment_page_state().filling_pads != 0) return;
    const platform::combo_box_t* box = page.combo_box(id_pad_mode);
    if (!box || box->cur_sel() == platform::combo_box_t::no_selection) return;
    // The item data is itself the state to store: 0 for automatic, 1 for a chosen pad.
    WritePadState(std::uint32_t(box->item_data(box->cur_sel())));
    refresh_pads(page);
}

void choose_pad_device(dialog_t& page) {
    const page_state_t& st = environment_page_state();
    const platform::combo_box_t* box = page.combo_box(id_pad_device);
    if (st.filling_pads != 0 || !box || !box->enabled() || box->cur_sel() == platform::combo_box_t::no_selection)
        return;
    const std::intptr_t data = box->item_data(box->cur_sel());
    if (data <= 0) return;  // the item of a device that was not found
    // Undoes record_data. With 4 slots, data 6 gives place 5, which is past the slots and so is
    // device 5 - 4 = 1. With data 2 it is place 1, a slot.
    const std::size_t place = std::size_t(data - 1);
    if (place < st.slots.size()) {
        // The registry type tells the two kinds of identity apart: a slot is stored as a dword
        // with its user index, a device as a binary value with its GUID. The user index is stored
        // and not the place, which depends on the slots that answered.
        const std::uint32_t index = std::uint32_t(st.slots[place].user_index);
        (void)RegWriteValue(section_main, u"PadIdentity", platform::registry::value_type_t::dword,
                            std::as_bytes(std::span<const std::uint32_t, 1>(&index, 1)));
    } else if (place - st.slots.size() < st.devices.size()) {
        const platform::input::guid_t& guid = st.devices[place - st.slots.size()].guid;
        (void)RegWriteValue(section_main, u"PadIdentity", platform::registry::value_type_t::binary,
                            std::as_bytes(std::span<const std::uint8_t>(guid)));
    }
}

// ---- Reset

void reset(dialog_t& page) {
    // "No" is the preselected button, and an answer other than yes, such as closing the box,
    // changes nothing.
    if (ShowMessageBox(Shell().main_window, environment_page_ui_text(text_reset_question), environment_page_ui_text(text_confirmation),
                       mb::yesno | mb::iconquestion | mb::defbutton2) != dialog_result::yes)
        return;
    // 1. The display switches back to their defaults.
    for (const char16_t* name : {u"Fullscreen", u"Fullcolor", u"DepthFormat", u"FieldReduce", u"CharReduce",
                                 u"HWCursor", u"Vsync", u"ShaderEnable", u"WheelEnable", u"MipMap",
                                 u"DwmComposition", u"D3D9On12", u"MovieSkip", u"EvrMode2"})
        delete_value(name);
    // 2. The resolution.
    set_desktop_screen_size();
    // The size was set from the desktop just before, so the reload in step 4 works with it and not
    // with the size in use until now.
    for (const char16_t* name : {u"ScreenWidth", u"ScreenHeight", u"RefreshRate", u"DisplayAdapter"})
        delete_value(name);
    // 3.
    if (const platform::control_t* cursor = page.item(id_hw_cursor); cursor && cursor->enabled()) {
        check(page, id_hw_cursor, true);
        write_with_default(u"HWCursor", 1, 1);
    }
    // 4.
    for (const char16_t* name : {u"DrawMode", u"DepthFormat", u"FieldReduce", u"CharReduce"}) write_always(name, 0);
    // One reload after the display values are all in place; a reload between the steps would show
    // a half-reset page. Three of the names written just above were deleted in step 1, so with the
    // two loops swapped they would end up deleted instead of stored as 0.
    LoadDisplaySettings(page);
    // 5.
    for (const char16_t* name : {u"PadEnable", u"PadState", u"PadIdentity"})
        (void)RegDeleteSettingValue(section_main, name);
    // The pad values have no copy to correct here, as refresh_pads reads them anew.
    refresh_pads(page);
    // 6.
    Settings& s = ProcessSettings();
    write_always(u"ConnectNetwork", 1);
    write_always(u"AutoUpdate", 1);
    // Both values have just been written unconditionally, so the flags are set without asking the
    // registry. No update is started from here, although both switches are now on.
    s.ConnectNetworkStored = s.AutoUpdateStored = true;
    refresh_network(page);
}

// ---- Messages

// The resolution box's own font, the language's console font at its
// console size, follows the DPI as the page's font does: the DPI in the
// high word of a DPI notice's wparam, else the main window's.
void set_box_font(dialog_t& page, platform::wparam_t wparam) {
    constexpr platform::wparam_t dpi_in_wparam = 0x10000;  // a wparam below carries no DPI
    constexpr float pixels_per_inch = 96.0f;
    const platform::window::window_t* owner = Shell().main_window;
    // A wparam of 0x00900090 carries 144 in its high word and gives a scale of 1.5. Messages sent
    // with 0, as at the end of init_dialog, take the main window's DPI, and without a main window
    // the scale is 1.
    const float scale = wparam >= dpi_in_wparam ? static_cast<float>(platform::high_word(wparam)) / pixels_per_inch
                        : owner               ? static_cast<float>(owner->dpi()) / pixels_per_inch
                                              : 1.0f;
    if (platform::control_t* box = page.item(id_resolution)) box->set_font(system_page::LogViewFont(scale));
}

void init_dialog(dialog_t& page) {
    // The tooltip texts are fetched once per process.
    static const std::vector<std::u16string> tooltip_texts = [] {
        std::vector<std::u16string> texts;
        for (const tooltip_t& t : tooltips) texts.push_back(environment_page_ui_text(t.text));
        return texts;
    }();

    // 1. Texts and fonts: the page's, and the resolution box's own.
    UiText::font_desc_t font;
    // The texts must be in place before the controls are measured: the scaler is attached next,
    // and the rescale at the end fits the network box to its text.
    UiText::ApplyDialogTexts(font, &page, page_entry);
    environment_page_state().scaler = DialogSupportService->make_font_scaler();
    environment_page_state().scaler->attach(page, font, true, true);
    set_box_font(page, 0);
    // 2.
    (void)ApplyDialogTheme(page);
    page.set_text(UiText::product_info());
    // 3.
    for (std::size_t i = 0; i < std::size(tooltips); ++i)
        if (platform::control_t* c = page.item(tooltips[i].id)) SubclassTooltipControl(*c, tooltip_texts[i]);
    // 4.
    LoadDisplaySettings(page);
    // 5.
    {
        // The hold ends with this block, and it must: refresh_pads returns at once while it is
        // held. The block also has to come first, because refresh_pads selects one of the two
        // lines added here.
        filling_pads_t hold;
        if (platform::combo_box_t* mode = page.combo_box(id_pad_mode)) {
            mode->reset_content();
            (void)mode->set_item_data(mode->add_string(environment_page_ui_text(text_pad_automatic)), pad_mode_automatic);
            (void)mode->set_item_data(mode->add_string(environment_page_ui_text(text_pad_chosen)), pad_mode_chosen);
            FitComboDropWidth(*mode);
        }
    }
    // 6.
    refresh_pads(page);
    refresh_network(page);
    // 7.
    page.send(rescale_message, 0, 0);
}

void rescale(dialog_t& page, platform::wparam_t wparam, platform::lparam_t lparam) {
    // The page font is scaled first; the resolution box then gets its own font again, since it
    // does not share the page's.
    if (environment_page_state().scaler) (void)environment_page_state().scaler->on_dpi_changed(wparam, false, lparam != 0);
    set_box_font(page, wparam);
    if (platform::control_t* c = page.item(id_connect_network)) (void)DialogSupportService->fit_control_to_text(*c);
}

void on_command(dialog_t& page, platform::wparam_t wparam) {
    // The low word names the control and the high word what happened to it. Selection changes and
    // clicks are told apart first, so an id is looked up only among the controls that send that
    // notice.
    const auto id = static_cast<std::int32_t>(platform::low_word(wparam));
    const std::uint32_t code = platform::high_word(wparam);
    if (code == platform::cbn::selchange) {
        switch (id) {
            case id_resolution: choose_resolution(page); return;
            case id_pad_mode: choose_pad_mode(page); return;
            case id_pad_device: choose_pad_device(page); return;
            default: return;
        }
    }
    if (code != platform::bn::clicked) return;
    if (std::find(std::begin(group_boxes), std::end(group_boxes), id) != std::end(group_boxes)) {
        group_write(page);
        return;
    }
    switch (id) {
        case id_fullscreen: full_screen(page); return;
        case id_restore_resolution: restore_resolution(page); return;
        // The button itself takes the adapter in use for fullscreen. Choosing another adapter goes
        // through its arrow, which arrives as a notify message and opens adapter_menu.
        case id_highest_resolution: highest_resolution(page, DisplayLists().fullscreen_adapter); return;
        case id_standard_settings: standard_settings(page); return;
        case id_connect_network:
        case id_auto_update: network_switch(page, id); return;
        case id_pad_enable: pad_enable(page); return;
        case id_reset: reset(page); return;
        default: return;
    }
}

void destroy(dialog_t& page) {
    (void)page.enable_item(id_pad_device, false);
    // The box gives up its own font before the scaler lets go of the page.
    if (platform::control_t* box = page.item(id_resolution)) box->set_font(std::nullopt);
    page_state_t& st = environment_page_state();
    // Detached while the page still exists, and only then destroyed.
    if (st.scaler) st.scaler->detach();
    st.scaler.reset();
    st.slots.clear();
    st.devices.clear();
    // Closes the pads, so the next page opens them afresh.
    st.platform_pads.reset();
}

// The platform's pads: SDL's game controllers in its order as the XInput
// users, and every joystick with its device index as the joystick id.
platform::input::devices_t& platform_pads() {
    std::unique_ptr<platform::input::devices_t>& pads = environment_page_state().platform_pads;
    if (!pads) pads = std::make_unique<platform::input::devices_t>();
    return *pads;
}
// Counts on list_xinput_slots starting with user 0: one poll then serves the whole round, and the
// answers for all users come from the same state.
std::uint32_t platform_xinput_capabilities(std::int32_t user) {
    platform::input::devices_t& pads = platform_pads();
    // The first slot's query picks up the pads attached since the last list.
    if (user == 0) pads.poll_pads();
    return pads.xinput_connected(user) ? xinput::success : xinput::device_not_connected;
}
std::vector<pad_device_t> platform_game_controllers() {
    std::vector<pad_device_t> out;
    // The device index becomes the joystick id, the key by which list_game_controllers sorts.
    // Names arrive in UTF-8 and are converted for the box.
    for (const platform::input::joystick_info_t& j : platform_pads().joysticks())
        out.push_back({j.guid, platform::text::utf8_to_utf16(j.name), j.device_index});
    return out;
}

}  // namespace

// An empty value returns the page to asking the system. The controls follow at the next
// LoadDisplaySettings(page).
void SetSystemFacts(std::optional<system_facts_t> facts) { replaced_facts() = facts; }

// Each function left empty is filled with the platform's own, so a caller may replace just one of
// them, and an empty source brings back both.
void SetPadSource(pad_source_t source) {
    if (!source.xinput_capabilities) source.xinput_capabilities = platform_xinput_capabilities;
    if (!source.game_controllers) source.game_controllers = platform_game_controllers;
    pad_source() = std::move(source);
}

}  // namespace environment_page

void LoadDisplaySettings(platform::dialog_t& page) {
    using namespace environment_page;
    // The overload without a page does the loading and has to come first: the lists, settings and
    // present parameters read below are its results.
    LoadDisplaySettings();
    const display_lists_t& d = DisplayLists();
    if (platform::combo_box_t* box = page.combo_box(id_resolution)) {
        box->reset_content();
        for (const resolution_line_t& line : d.lines) (void)box->add_string(line.text);
        (void)box->set_cur_sel(d.selected);
        // An empty list still shows a line of text. It has no size behind it, and
        // choose_resolution ignores it.
        if (box->count() == 0) (void)box->set_cur_sel(box->add_string(environment_page_ui_text(text_no_resolution)));
    }

    const Settings& s = ProcessSettings();
    const gpu::present_parameters_t& p = PresentParameters();
    const std::uint32_t flags = support_flags();
    const bool is_vista = vista();
    // Fullscreen, colour and vsync are taken from the present parameters and not from the stored
    // values, so a wish that could not be met shows as not met.
    check(page, id_fullscreen, !p.windowed);
    (void)page.enable_item(id_fullscreen, (flags & support_windowed) != 0);
    // More than 16 bits in the back buffer counts as full colour: 32 checks the box, 16 does not.
    // It can be operated only in fullscreen and only if the owner reports support.
    check(page, id_fullcolor, is_vista || environment_page_format_bits(p.back_buffer_format) > high_colour_bits);
    (void)page.enable_item(id_fullcolor, !p.windowed && (flags & support_fullcolor) != 0);
    if (is_vista) (void)page.show_item(id_fullcolor, false);
    // Any interval other than immediate counts as waiting for the vertical sync.
    check(page, id_vsync, p.presentation_interval != gpu::present_interval::immediate);
    (void)page.enable_item(id_vsync, true);
    check(page, id_hw_cursor, s.HWCursor != 0);
    check(page, id_shader, s.ShaderEnable != 0);
    check(page, id_wheel, s.WheelEnable != 0);
    check(page, id_mipmap, s.MipMap != 0);
    const bool switchable = composition_switchable();
    // A switch the system does not offer is unchecked as well as hidden, whatever is stored for
    // it.
    check(page, id_dwm_off, switchable && s.DwmComposition == 0);
    (void)page.show_item(id_dwm_off, switchable);
    check(page, id_d3d9on12, has_d3d9on12() && s.D3D9On12 != 0);
    (void)page.show_item(id_d3d9on12, has_d3d9on12());
    check(page, id_movie_skip, s.MovieSkip != 0);
    // Read as signed, the off value 0xFFFFFFFF becomes -1 and clears the box. 1 checks it, and the
    // default 0 checks it on Vista only.
    const auto evr_mode = static_cast<std::int32_t>(s.EvrMode2);
    check(page, id_movie_new_way, evr_mode > 0 || (evr_mode == 0 && is_vista));
    // The template shows both movie switches; the page hides them, so they
    // are read and written but never seen.
    (void)page.show_item(id_movie_skip, false);
    (void)page.show_item(id_movie_new_way, false);
}

std::intptr_t EnvironmentPageProc(platform::dialog_t& page, std::uint32_t message, platform::wparam_t wparam,
                                  platform::lparam_t lparam) {
    using namespace environment_page;
    // Done on each message but effective only once: a source set before the page opened has its
    // functions filled in already and is kept.
    if (!pad_source().xinput_capabilities) SetPadSource({});
    switch (message) {
        case platform::dm::initdialog: init_dialog(page); return 1;
        case platform::dm::command: on_command(page, wparam); return 1;
        case platform::dm::notify: {
            const platform::notify_header_t* header = platform::notify_header(lparam);
            // The arrow part of the button reports here; a click on its main part comes as a
            // command.
            if (header && header->id_from == id_highest_resolution && header->code == bcn_dropdown)
                adapter_menu(page);
            return 1;
        }
        case rescale_message: rescale(page, wparam, lparam); return 1;
        case platform::dm::destroy: destroy(page); return 0;
        default: return 0;
    }
}

}  // namespace shell
