// The ley lines a move or an action takes: a list of claims for one side,
// carried by the move and active outputs to the presentation and the action
// voices, and the state each ley line had before it was first taken, which
// a move record keeps so that the move can be taken back.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace orvik::Logic {

class reimyaku_t;

// A ley line's state before a claim: its holder (0 none, 1 or 2 the side
// code) and its pending flag.
struct ley_state_t {
    std::int32_t holder = 0;
    std::uint8_t pending = 0;
    bool operator==(const ley_state_t&) const = default;
};
// The states of the ley lines a move claimed, by ley-line id, each from
// before its first claim.
using ley_states_t = std::unordered_map<std::uint32_t, ley_state_t>;

class ley_claims_t {
public:
    struct entry_t {
        reimyaku_t* ley_line = nullptr;
        // -1 when the ley line was pending and side code 1 took it, else 0.
        std::int32_t mark = 0;
        std::uint32_t id = 0;
    };

    // 1 for side 0, 2 for side 1.
    std::int32_t side_code = 1;
    std::vector<entry_t> claims;

    // Takes the ley line for side_code and records the claim; with a move
    // record's states, keeps there the ley line's state from before its
    // first claim. False, recording nothing, when the ley line does not
    // change hands.
    bool claim(reimyaku_t& ley_line, ley_states_t* first_states = nullptr);
};

}  // namespace orvik::Logic
