// The battle's joins into units that are not built yet (states whose
// steps come with later work among them): each says so in the log the
// first time it is reached, then answers its empty result.
#pragma once

#include <string_view>

namespace orvik::Battle {

// Logs "Not built yet: <what>." once per text for the program's run.
void report_later_unit(std::string_view what);
// Lets every text be logged once more; for tests.
void forget_later_unit_reports();

}  // namespace orvik::Battle
