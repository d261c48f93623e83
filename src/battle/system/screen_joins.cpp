#include "battle/system/screen_joins.h"

namespace orvik::Battle {

namespace {

constexpr const char* service_name = "battle screens";

// The empty answers are ones callers must be ready for: a null handle keeps nothing shown or
// loaded, and a null observed unit reads as a unit without a view.
class null_screen_joins_t final : public screen_joins_t {
public:
    void register_transitions(UI::screen_machine_t&) override {
        service::report_null(service_name, "register_transitions");
    }
    void start_machine(UI::screen_machine_t&) override { service::report_null(service_name, "start_machine"); }
    void reset_hud(std::int32_t) override { service::report_null(service_name, "reset_hud"); }
    void set_up_grid_lines(system_t&) override { service::report_null(service_name, "set_up_grid_lines"); }
    std::shared_ptr<void> turn_order_viewer() override {
        service::report_null(service_name, "turn_order_viewer");
        return nullptr;
    }
    void clear_turn_order_preview() override { service::report_null(service_name, "clear_turn_order_preview"); }
    void post_message(std::shared_ptr<void>&, const shared_wstring_t&) override {
        service::report_null(service_name, "post_message");
    }
    void show_leyline(std::uint32_t, float, float, std::int32_t, std::int32_t) override {
        service::report_null(service_name, "show_leyline");
    }
    bool recolour_leyline(std::uint32_t, std::int32_t) override {
        service::report_null(service_name, "recolour_leyline");
        // False is the answer for a ley line without a view, which holds here for each key.
        return false;
    }
    void set_unit_life(gameid::UNIT_ID, std::int32_t, std::int32_t) override {
        service::report_null(service_name, "set_unit_life");
    }
    void show_stage_unit(Logic::unit_t&, bool, std::int32_t) override {
        service::report_null(service_name, "show_stage_unit");
    }
    void show_arrival(Logic::unit_t&, double, std::int32_t) override {
        service::report_null(service_name, "show_arrival");
    }
    std::shared_ptr<void> preload_model(char, std::u16string_view) override {
        service::report_null(service_name, "preload_model");
        return nullptr;
    }
    battle_view_count_t count_views() override {
        service::report_null(service_name, "count_views");
        // Value initialisation sets the three counts to 0.
        return {};
    }
    std::shared_ptr<View::observable_unit_t> observed(const Logic::unit_t&) override {
        service::report_null(service_name, "observed");
        return nullptr;
    }
};

// Defined before ScreenJoins because globals in one source file are constructed in the order of
// their definitions, so the slot receives a finished object.
null_screen_joins_t null_joins;

}  // namespace

service::slot_t<screen_joins_t> ScreenJoins("Battle::ScreenJoins", null_joins);

}  // namespace orvik::Battle
