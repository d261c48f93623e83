#include "ui/help_records.h"

#include <unordered_map>

#include "olib/log_stream.h"

namespace orvik::UI {

std::shared_ptr<help_record_t> make_help_for_id(std::int32_t id) {
    if (id == help_id_none || id == help_id_unset) return nullptr;
    static std::unordered_map<std::int32_t, std::weak_ptr<help_record_t>> records;
    std::weak_ptr<help_record_t>& slot = records[id];
    if (std::shared_ptr<help_record_t> live = slot.lock()) return live;
    static bool said = false;
    if (!said) {
        said = true;
        DebugPrintf("Not built yet: %s.", "orvik::UI help line drawing");
    }
    auto made = std::make_shared<help_record_t>();
    made->id = id;
    slot = made;
    return made;
}

}  // namespace orvik::UI
