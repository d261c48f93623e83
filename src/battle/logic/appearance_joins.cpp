/*
 * Defines the slot through which callers reach the installed joins, built on a stateless fallback
 * that reports each call and answers false.
 */
#include "battle/logic/appearance_joins.h"

namespace orvik::Logic {

namespace {

constexpr const char* service_name = "appearance joins";

class null_appearance_joins_t final : public appearance_joins_t {
public:
    bool make_view(unit_t&, std::uint8_t) override {
        service::report_null(service_name, "make_view");
        return false;
    }
    bool debug_mode() override {
        service::report_null(service_name, "debug_mode");
        return false;
    }
};

// Defined above the slot so that it is constructed first and destroyed last.
null_appearance_joins_t null_joins;

}  // namespace

service::slot_t<appearance_joins_t> AppearanceJoins("Logic::AppearanceJoins", null_joins);

}  // namespace orvik::Logic
