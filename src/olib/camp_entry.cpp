/*
 * Opens and closes the single camp and decides which start states can be shown. Opening runs from
 * start_camp through the process starter to the factory held by FactoryService, and the resulting
 * body is found again through camp_process. start_state builds on has_start_screen and adds the
 * sound and the log line of a refusal.
 */
#include "olib/camp_entry.h"

#include <string>

#include "olib/log_stream.h"
#include "olib/script_function_services.h"
#include "olib/shell_services.h"

namespace orvik::Camp {

namespace {
null_factory_service_t null_factory;
}

service::slot_t<factory_service_t> FactoryService("camp", null_factory);

bool start_record_t::call_script(std::int32_t argument) const {
    return ScriptFunctionService->call_function("CMP_Save", {start_, argument});
}

bool has_start_screen(std::int32_t start) noexcept {
    switch (start) {
    case start_camp_menu:
    case start_shop:
    case start_fusion:
    case start_difficulty:
        return true;
    default:
        return false;
    }
}

// 202 lies between the listed starts but falls to the default case, so it is refused here with
// "#202" in the log.
bool start_state(std::int32_t start) {
    if (has_start_screen(start)) return true;
    SoundService->play_effect(u"se003");
    LOG::write_line(state_source_path, line_start_state_unavailable, LOG::level_t::error,
                    "You tried to start in a state that is not available. #" + std::to_string(start));
    return false;
}

camp_body_t* camp_process() { return static_cast<camp_body_t*>(camp_process_t::global().body); }

bool start_camp(const std::shared_ptr<start_record_t>& record, std::int32_t start) {
    if (camp_body_t* old = camp_process()) {
        // This drops one reference, which may destroy the body, so old must not be used
        // afterwards.
        process::common::release_body(old);
        LOG::write_line(camp_source_path, line_old_camp_released, LOG::level_t::warning,
                        std::string_view("I had an abortion in an old camp. Because you started a new camp."));
    }
    // -1: the old body is still held elsewhere and no new camp started.
    return process::immediate::start<camp_core_t>([&] { return FactoryService->make(record, start); }) == 1;
}

bool abort_camp() {
    camp_body_t* const body = camp_process();
    if (!body) return false;
    process::common::release_body(body);
    return true;
}

}  // namespace orvik::Camp
