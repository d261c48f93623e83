// The party's money and the difficulty setting, as the interface's corner
// panels read them. The battle data owns both values; the program installs
// the lookup over them (data_money_difficulty_service_t). Until then every
// lookup answers "no money, normal difficulty" and says so in the log.
#pragma once

#include <cstdint>

#include "olib/service.h"

namespace orvik::UI {

class money_difficulty_service_t {
public:
    virtual ~money_difficulty_service_t() = default;
    // The money the party holds, 0 up to the money cap.
    virtual std::int32_t money() = 0;
    // The current difficulty number: -2 very easy, -1 easy, 0 normal, 1 hard
    // (the ids of the difficulty names, battle texts of group 10).
    virtual std::int32_t difficulty() = 0;
};

class null_money_difficulty_service_t : public money_difficulty_service_t {
public:
    std::int32_t money() override {
        orvik::service::report_null("money and difficulty", "money");
        return 0;
    }
    std::int32_t difficulty() override {
        orvik::service::report_null("money and difficulty", "difficulty");
        return 0;
    }
};

// The lookup over the persistent party's money and difficulty.
class data_money_difficulty_service_t : public money_difficulty_service_t {
public:
    std::int32_t money() override;
    std::int32_t difficulty() override;
};

extern orvik::service::slot_t<money_difficulty_service_t> MoneyDifficultyService;

inline std::int32_t party_money() { return MoneyDifficultyService->money(); }
inline std::int32_t current_difficulty() { return MoneyDifficultyService->difficulty(); }

}  // namespace orvik::UI
