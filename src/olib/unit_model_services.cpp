/*
 * Holds the unit model service slot, which starts on the null service, and passes save, load and
 * clear calls through it, while the refresh runs a fixed sequence over humans and then valets.
 */
#include "olib/unit_model_services.h"

namespace {
null_unit_model_service_t null_unit_model;
}

orvik::service::slot_t<unit_model_service_t> UnitModelService("unit model", null_unit_model);

namespace orvik::Data {

void refresh_units() {
    unit_model_service_t& units = *UnitModelService;
    // Comes before human_ids() so that the loop sees the rebuilt table.
    units.refresh_humans();
    for (const std::int32_t human : units.human_ids()) {
        units.settle_carried_items(human);
        units.drop_derived_record(human);
    }
    for (const std::int32_t valet : units.valet_ids()) {
        // One draw per valet, in list order, so that order decides who gets which value.
        units.set_random_value(valet, static_cast<std::uint32_t>(units.random64()));
        units.settle_carried_items(valet);
        units.drop_derived_record(valet);
    }
}

bool capture_units(std::vector<std::uint8_t>& buffer) { return UnitModelService->capture_units(buffer); }

bool restore_units(const std::uint8_t* begin, const std::uint8_t* end) {
    return UnitModelService->restore_units(begin, end);
}

bool check_units(const std::uint8_t* begin, const std::uint8_t* end) {
    return UnitModelService->check_units(begin, end);
}

void clear_units() { UnitModelService->clear_units(); }

}  // namespace orvik::Data
