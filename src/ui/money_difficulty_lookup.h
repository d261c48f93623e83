// The difficulty setting, as the interface's difficulty panel reads it. The
// battle data owns it; the program installs the lookup over it
// (data_money_difficulty_service_t). Until then the lookup answers "normal
// difficulty" and says so in the log. The party's money needs no lookup
// here: the observables read it when the money value is first asked for.
#pragma once

#include <cstdint>

#include "olib/service.h"

namespace orvik::UI {

class money_difficulty_service_t {
public:
    virtual ~money_difficulty_service_t() = default;
    // The current difficulty number: -2 very easy, -1 easy, 0 normal, 1 hard
    // (the ids of the difficulty names, battle texts of group 10).
    virtual std::int32_t difficulty() = 0;
};

class null_money_difficulty_service_t : public money_difficulty_service_t {
public:
    std::int32_t difficulty() override {
        orvik::service::report_null("money and difficulty", "difficulty");
        return 0;
    }
};

// The lookup over the persistent party's difficulty.
class data_money_difficulty_service_t : public money_difficulty_service_t {
public:
    std::int32_t difficulty() override;
};

extern orvik::service::slot_t<money_difficulty_service_t> MoneyDifficultyService;

inline std::int32_t current_difficulty() { return MoneyDifficultyService->difficulty(); }

}  // namespace orvik::UI
