#include "data/money_and_difficulty.h"

#include <algorithm>
#include <limits>

namespace orvik::Data {

namespace {

std::int32_t party_money = 0;
Info::DIFFICULTY_ID difficulty_setting = 0;

}  // namespace

std::int32_t money() noexcept { return party_money; }

std::int32_t money_cap(btConfig::table_t& config) {
    return std::max(config.get_int(config_money_cap, default_money_cap), 1);
}

std::int32_t add_money(std::int32_t amount, btConfig::table_t& config) {
    if (amount == 0) return 0;
    const std::int32_t cap = money_cap(config);
    const std::int32_t old = party_money;
    std::int64_t next = std::int64_t {old} + amount;
    // A sum past 32 bits keeps the money as it was (deliberately: the
    // purse's own rule, not a fill to the cap).
    if (next > std::numeric_limits<std::int32_t>::max()) return 0;
    if (amount < 0) {
        next = std::max<std::int64_t>(next, 0);
    } else {
        // A purse restored above the cap (saved under a larger one) keeps
        // what it holds: adding never takes money away.
        next = std::min<std::int64_t>(next, std::max(cap, old));
    }
    party_money = static_cast<std::int32_t>(std::max<std::int64_t>(next, 0));
    return party_money - old;
}

std::int32_t set_money(std::int32_t value, btConfig::table_t& config) {
    const std::int32_t old = party_money;
    party_money = std::clamp(value, 0, money_cap(config));
    return party_money - old;
}

void restore_money(std::int32_t value) noexcept { party_money = std::max(value, 0); }

Info::DIFFICULTY_ID difficulty() noexcept { return difficulty_setting; }

void set_difficulty(std::int32_t value) noexcept {
    difficulty_setting = std::clamp(value, lowest_difficulty, highest_difficulty);
}

void reset_money_and_difficulty() noexcept {
    party_money = 0;
    difficulty_setting = 0;
}

}  // namespace orvik::Data
