#include "adv/layer_commands.h"

#include "olib/service.h"

namespace adv {

void ShowAnimePage(CLayer&, std::int32_t) { orvik::service::report_null("scenario layer commands", "ShowAnimePage"); }
void AdvanceCaptureFade(double) {}

}  // namespace adv
