#include "ui/image_records.h"

namespace orvik::Info {

namespace {
null_image_record_service_t null_image_records;
}

orvik::service::slot_t<image_record_service_t> ImageRecordService("image records", null_image_records);

}  // namespace orvik::Info
