// The image records of the battle data, as the widgets read them: where a
// picture is anchored, which part of its file it is and which icon it is.
// The battle data owns the records; the program installs the lookup over
// them (data_image_record_service_t). Until then every lookup answers
// "none" and says so in the log.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

#include "olib/service.h"

namespace orvik::Info {

struct imageinf_t {
    std::int32_t id = 0;
    float anchor_x = 0.0f, anchor_y = 0.0f;
    // The picture's part of its file, in texels.
    float left = 0.0f, top = 0.0f, right = 0.0f, bottom = 0.0f;
    // Name in the image file-name table, already converted to UTF-16.
    std::u16string file_name;
    std::int32_t icon_number = 0;
};

class image_record_service_t {
public:
    virtual ~image_record_service_t() = default;
    // The record of the id, or null; the record lives as long as the data.
    virtual const imageinf_t* find_imageinf(std::int32_t id) = 0;
};

class null_image_record_service_t : public image_record_service_t {
public:
    const imageinf_t* find_imageinf(std::int32_t) override {
        orvik::service::report_null("image records", "find_imageinf");
        return nullptr;
    }
};

// The lookup over the battle data's "btImage" table: each record is turned
// into the widgets' view once, on its first lookup, and kept while the
// service lives.
class data_image_record_service_t : public image_record_service_t {
public:
    const imageinf_t* find_imageinf(std::int32_t id) override;

private:
    std::mutex mutex_;
    std::unordered_map<std::int32_t, imageinf_t> views_;
};

extern orvik::service::slot_t<image_record_service_t> ImageRecordService;

// Named apart from the battle data's own find_imageinf, which answers the
// raw record.
inline const imageinf_t* find_image_view(std::int32_t id) { return ImageRecordService->find_imageinf(id); }

}  // namespace orvik::Info
