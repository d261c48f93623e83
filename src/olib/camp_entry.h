// The camp's entry beneath the script host: the bridge through which the
// camp reads its start and saves through the scripts, the factory service
// through which the camp area builds its system, the start-state check and
// the operations that open and close the one camp. The camp lives in the
// immediate process body named "Camp" (olib/process_body.h), published in
// one place while it exists. Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "olib/process_body.h"
#include "olib/scene_core.h"
#include "olib/service.h"

namespace orvik::Camp {

// Log lines of the camp entry name these paths and lines.
inline constexpr const char* camp_source_path = "battle\\btCamp";
inline constexpr int line_old_camp_released = 232;
inline constexpr const char* state_source_path = "battle\\btCmpState";
inline constexpr int line_start_state_unavailable = 4374;

// The start states that have a root screen.
inline constexpr std::int32_t start_camp_menu = 200;
inline constexpr std::int32_t start_shop = 201;
inline constexpr std::int32_t start_fusion = 203;
inline constexpr std::int32_t start_difficulty = 204;

// What the camp was opened with, kept for its screens and its save.
class start_record_t {
public:
    start_record_t(std::int32_t start, std::int32_t shop_code) : start_(start), shop_code_(shop_code) {}

    std::int32_t start() const noexcept { return start_; }
    std::int32_t shop_code() const noexcept { return shop_code_; }
    // When the camp saves: the script function "CMP_Save" (start, argument);
    // false when it could not be called.
    bool call_script(std::int32_t argument) const;

private:
    std::int32_t start_;
    std::int32_t shop_code_;
};

// The camp system is a scene core of the camp area.
using camp_core_t = core::core_t;
using camp_process_t = process::immediate::process_t<camp_core_t>;
using camp_body_t = process::immediate::detail::process_t::body_t;

// Builds the camp system; installed by the camp area.
class factory_service_t {
public:
    virtual ~factory_service_t() = default;
    // The new system beginning in the root state of start (a start without
    // a screen reports it through start_state and ends at its first draw),
    // or null when it cannot be built.
    virtual std::shared_ptr<camp_core_t> make(std::shared_ptr<start_record_t> record, std::int32_t start) = 0;
};

class null_factory_service_t : public factory_service_t {
public:
    // Without the camp area no camp is built.
    std::shared_ptr<camp_core_t> make(std::shared_ptr<start_record_t>, std::int32_t) override {
        service::report_null("camp", "make");
        return nullptr;
    }
};
extern service::slot_t<factory_service_t> FactoryService;

// Whether the start state has a root screen (200, 201, 203, 204).
bool has_start_screen(std::int32_t start) noexcept;
// The start-state check: a state without a screen plays "se003" and logs
// the error "You tried to start in a state that is not available. #<n>";
// false then.
bool start_state(std::int32_t start);

// The camp's process body, null while no camp exists.
camp_body_t* camp_process();

// Releases an old camp (one reference, with a warning line) and starts a
// new camp process. True when a camp process was made; false when the
// factory failed or an old camp is still held elsewhere, so no new one
// could start.
bool start_camp(const std::shared_ptr<start_record_t>& record, std::int32_t start);
// Drops one reference of the camp process (destroying it at zero); false
// without one.
bool abort_camp();

}  // namespace orvik::Camp
