/*
 * Sets up one valet with a menu over it, so that renaming can be tried in the development view.
 * The entry's race and name go into a new valet, which is registered under a fresh id; the screens
 * then find it by that id and not by pointer. The menu's row pushes the name editor, and the
 * menu's decide_entry reads the name back from the valet table and logs it, so a finished edit
 * shows up in the log.
 */
#include "camp/name_editor_view.h"

#include <memory>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "camp/camp_bridge.h"
#include "olib/camp_entry.h"
#include "data/unit.h"
#include "data/unit_registry.h"
#include "graphics/development_view.h"
#include "menus/view_scene.h"
#include "olib/pre_shared.h"
#include "olib/process.h"
#include "olib/scene_core.h"
#include "platform/text.h"
#include "ui/screens/change_name_state.h"
#include "ui/screens/choice_state.h"

namespace orvik::Camp {

namespace {

namespace wm = widget::Menu;

// The menu below the editor: its one row opens the editor for the valet,
// and every return to it logs the valet's name.
class rename_menu_state_t final : public UI::choice_state_t {
public:
    rename_menu_state_t(const std::shared_ptr<rename_menu_state_t>& self, std::weak_ptr<UI::bridge_i> bridge,
                        const Any::any_t& param, gameid::UNIT_ID valet, graphics::view_log_t log)
        : choice_state_t(self, std::move(bridge), param, 0), valet_(valet), log_(std::move(log)) {}

    // Runs on the first entry and on each return, which is why the name is logged here; the
    // decision itself is left to the base class.
    std::int32_t decide_entry(bool resumed, const Any::any_t& param, std::int32_t& keep_mode) override {
        log_name();
        return choice_state_t::decide_entry(resumed, param, keep_mode);
    }

protected:
    void fill_choices(items_t& items, const Any::any_t&, std::int32_t&) override {
        const gameid::UNIT_ID valet = valet_;
        items.push_back(wm::make_choice_item(
            text_holder_t(shared_string_t("Rename")), 0xFFFFFFFFu, [this, valet](std::int32_t) {
                // The editor expects the device paired with its own parameter, which names the
                // valet by id.
                push_state(UI::event_change_name,
                           Any::any_t(UI::result_pair_t(input_info::device::key, Any::any_t(UI::change_name_param_t(
                                                                    UI::CHAR_ID(valet), nullptr, false)))));
            }));
    }
    // This is the machine's first screen, with none below it to go back to.
    bool has_back_item() override { return false; }

private:
    // Looks the valet up afresh each time, so the current name is logged; a valet no longer in the
    // table logs as an empty name. Names are kept in UTF-16 and converted to UTF-8 for the log.
    void log_name() {
        const std::shared_ptr<Data::valet_t> valet = Data::find_valet(valet_);
        const std::string name = valet ? platform::text::utf16_to_utf8(valet->custom_name.view()) : std::string();
        log("the valet's name is \"" + name + "\"");
    }
    void log(const std::string& text) const {
        if (log_) log_(text);
    }

    gameid::UNIT_ID valet_;
    graphics::view_log_t log_;
};

// The scene, the camp's bridge and its machine, and the valet; the valet
// leaves the table with the item.
class name_editor_item_t final : public graphics::view_item_t {
public:
    name_editor_item_t(gameid::RACE_ID race, std::u16string name, graphics::view_log_t log)
        : core_(menus::MakeViewScene()), bridge_(bridge_t::make(start_camp_menu, 0)) {
        auto valet = pre_shared::make_shared<Data::valet_t>(race);
        valet->custom_name = shared_wstring_t(std::u16string_view(name));
        key_ = Data::next_valet_id();
        // The valet must be in the table before the machine starts, because the menu looks it up
        // on its first entry.
        Data::register_valet(key_, valet);
        machine_ = pre_shared::make_shared<UI::screen_machine_t>(std::weak_ptr<UI::bridge_i>(bridge_));
        bridge_->attach(*core_, machine_, "Camp");
        const std::weak_ptr<UI::bridge_i> weak_bridge = bridge_;
        // Registered ahead of initialize, so that the editor's event is known before the menu can
        // push it.
        machine_->register_transition<void, UI::change_name_state_t>(
            UI::event_change_name, [weak_bridge](const Any::any_t& param) {
                return pre_shared::make_shared<UI::change_name_state_t>(weak_bridge, param);
            });
        const gameid::UNIT_ID key = static_cast<gameid::UNIT_ID>(key_);
        machine_->initialize<rename_menu_state_t>([weak_bridge, key, log](const Any::any_t& param) {
            return pre_shared::make_shared<rename_menu_state_t>(weak_bridge, param, key, log);
        });
    }
    // The screens are shut down first and the valet deleted last, so no screen is left that could
    // look up an id already taken out of the table.
    ~name_editor_item_t() override {
        machine_->shutdown(true);
        machine_.reset();
        bridge_.reset();
        (void)Data::del_valet(static_cast<gameid::UNIT_ID>(key_));
    }
    void update(double seconds) override { core_->frame(CProcess::Top(), false, seconds); }
    void draw() override { core::draw_2d_container(core_->draws()); }

private:
    std::shared_ptr<core::core_t> core_;  // first made, last gone
    std::shared_ptr<bridge_t> bridge_;
    std::shared_ptr<UI::screen_machine_t> machine_;
    // The item keeps this id and no pointer to the valet; the destructor needs it to remove the
    // entry.
    Data::VALET_ID key_{};
};

std::unique_ptr<graphics::view_item_t> make_name_editor(const nlohmann::json& entry, const graphics::view_log_t& log) {
    // The bounds are those of an unsigned 32-bit integer, which keeps the conversion of the number
    // below well defined.
    const auto race = graphics::ViewEntryNumber(entry, "race", 0, 0, 4294967295.0);
    if (!race) {
        log("a name editor's \"race\" is a race number");
        return nullptr;
    }
    // The JSON text is UTF-8, while the valet's name is UTF-16.
    const std::u16string name = platform::text::utf8_to_utf16(graphics::ViewEntryText(entry, "name"));
    return std::make_unique<name_editor_item_t>(static_cast<gameid::RACE_ID>(static_cast<std::uint32_t>(*race)),
                                                name, log);
}

}  // namespace

void RegisterNameEditorViewKind() { graphics::RegisterViewKind("name_editor", &make_name_editor); }

}  // namespace orvik::Camp
