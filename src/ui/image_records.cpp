/*
 * Turns raw image records into the widgets' view on first lookup and answers later lookups from a
 * map, all under one mutex. The service slot starts on the null service.
 */
#include "ui/image_records.h"

#include "data/media_records.h"

namespace orvik::Info {

namespace {
null_image_record_service_t null_image_records;
}

orvik::service::slot_t<image_record_service_t> ImageRecordService("image records", null_image_records);

const imageinf_t* data_image_record_service_t::find_imageinf(std::int32_t id) {
    std::lock_guard lock(mutex_);
    if (const auto it = views_.find(id); it != views_.end()) return &it->second;
    // The records are never changed after their load, so a view stays true.
    const orvik::imageinf_t* record = orvik::Info::find_imageinf(id);
    // A miss is not stored, so an unknown id is searched for again each time.
    if (!record) return nullptr;
    imageinf_t view;
    view.id = record->id;
    view.anchor_x = record->anchor_x;
    view.anchor_y = record->anchor_y;
    view.left = record->rect[0];
    view.top = record->rect[1];
    view.right = record->rect[2];
    view.bottom = record->rect[3];
    view.file_name = orvik::image_file_name(*record);
    view.icon_number = record->code;
    // Growing an unordered_map does not move its elements, so pointers handed out earlier stay
    // valid.
    return &views_.emplace(id, std::move(view)).first->second;
}

}  // namespace orvik::Info
