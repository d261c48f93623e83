// The help line's records: a help entry is shown while its shared record is
// held, and every holder of the same entry shares one record. Drawing the
// help line is not built yet: making a record says so in the log once.
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>

namespace orvik::UI {

// The ids that name no help entry.
inline constexpr std::int32_t help_id_none = 0;
inline constexpr std::int32_t help_id_unset = 0x0FFFFFFF;

struct help_record_t {
    std::int32_t id = 0;
};

// The shared record of the help entry, made on first use and made again
// once every holder has let it go; null for help_id_none and help_id_unset.
std::shared_ptr<help_record_t> make_help_for_id(std::int32_t id);

}  // namespace orvik::UI
