/*
 * Binds the difficulty service to the null lookup at first, while the data-backed lookup asks
 * Data::difficulty() anew on each call and caches nothing.
 */
#include "ui/money_difficulty_lookup.h"

#include "data/money_and_difficulty.h"

namespace orvik::UI {

namespace {
null_money_difficulty_service_t null_money_difficulty;
}

orvik::service::slot_t<money_difficulty_service_t> MoneyDifficultyService("money and difficulty",
                                                                          null_money_difficulty);

std::int32_t data_money_difficulty_service_t::difficulty() { return Data::difficulty(); }

}  // namespace orvik::UI
