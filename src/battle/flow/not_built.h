// The battle's states whose steps come with later work say so when they are
// reached, once per state class and run, so a battle that rests in one of
// them is seen in the log instead of waiting in silence.
#pragma once

#include <string_view>

namespace orvik::Battle {

// Logs "Not built yet: <name>." the first time the name is
// reached in this run; later calls say nothing.
void report_not_built(std::string_view state_name);

// Forgets the names reported, so a test sees the line again.
void forget_not_built_reports();

}  // namespace orvik::Battle
