/*
 * Defines the slot through which the rules reach a time stop's display. It starts out holding a
 * null object whose two calls report themselves and return an empty pointer, so callers have to
 * cope with none.
 */
#include "battle/logic/time_stop_view.h"

namespace orvik::Logic {

namespace {

constexpr const char* service_name = "time stop view";

class null_time_stop_view_t final : public time_stop_view_t {
public:
    std::shared_ptr<void> field_inversion() override {
        service::report_null(service_name, "field_inversion");
        return nullptr;
    }
    std::shared_ptr<void> inverted_units(gameid::UNIT_ID) override {
        service::report_null(service_name, "inverted_units");
        return nullptr;
    }
};

null_time_stop_view_t null_view;

}  // namespace

service::slot_t<time_stop_view_t> TimeStopView("Logic::TimeStopView", null_view);

}  // namespace orvik::Logic
