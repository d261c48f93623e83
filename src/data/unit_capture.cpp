// Placeholder until the unit tree's writer and reader are built: the
// service answers as the null unit model did.
#include "data/unit_capture.h"

#include "olib/service.h"

namespace orvik::Data {

void write_unit_tree(std::vector<std::uint8_t>&) { service::report_null("unit tree", "write_unit_tree"); }

bool read_unit_tree(const std::uint8_t*, const std::uint8_t*) {
    service::report_null("unit tree", "read_unit_tree");
    return true;
}

}  // namespace orvik::Data
