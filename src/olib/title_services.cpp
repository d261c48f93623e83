#include "olib/title_services.h"

namespace {
null_title_service_t null_title;
}  // namespace

orvik::service::slot_t<title_service_t> TitleService("title", null_title);
