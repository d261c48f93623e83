// The process-wide stack of scene cores that own the mouse cursor, and the
// choice of the cursor kind the shell draws: a kind a screen element asks
// for while it holds its request, the kind of a mouse in use (1), or the
// kind of a mouse left untouched since the remembered position (0). Main
// thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "olib/step_state.h"

namespace orvik::core {
class core_t;
}

namespace orvik::input_info {

// The cursor kinds the stack sends to the shell.
namespace CSRTYPE {
inline constexpr std::int32_t untouched = 0;
inline constexpr std::int32_t in_use = 1;
inline constexpr std::int32_t requested = 2;
inline constexpr std::int32_t recreate = 4;  // re-create the cursor before switching to 0
}  // namespace CSRTYPE

struct cursor_position_t {
    float x, y;
    bool inside;
};

class cursor_owner_stack_t {
public:
    struct request_block_t {
        std::map<std::int32_t, std::vector<std::weak_ptr<std::int32_t>>> requests;
        float x, y;  // the remembered position; NaN when none
    };

    // The mouse as the top live owner's cursor sees it (read again when
    // stale), or read directly when no owner lives.
    cursor_position_t position();
    // Moves the core to the top; false when it is empty or not on the stack.
    bool bring_to_top(const std::shared_ptr<core::core_t>& core);
    void push(const std::weak_ptr<core::core_t>& core) { owners.push_back(core); }
    // Asks for kind 2 while the result is held.
    std::shared_ptr<std::int32_t> request();
    // Drops expired requests; remembers the mouse position when none is left.
    void prune();
    // Chooses and sends the kind for this step.
    void update(const inputter::state_t& state);
    // Moves the mouse to the client position (or hands it to the shell's
    // auto-move) and marks every owner's cursor stale.
    void warp(float x, float y);

    std::vector<std::weak_ptr<core::core_t>> owners;
    std::unique_ptr<request_block_t> block;
    std::int32_t mode = 0;
    bool requested = false;

private:
    void send(std::int32_t kind);
    void remember_position();
};

cursor_owner_stack_t& cursor_owner_stack();

}  // namespace orvik::input_info
