#include "ui/ui_start.h"

#include <memory>

#include "app/neighbour_services.h"
#include "ui/bridge.h"
#include "ui/widget/balloon.h"

namespace ui {

namespace {

// The frame tick's two balloon steps: every drawn flag cleared before the
// scene, and the balloons no owner drew drawn after everything else.
class widget_service_t final : public shell::widget_service_t {
public:
    void clear_drawn_flags() override { ClearBalloonDrawnFlags(); }
    void draw_all() override { DrawAllBalloons(); }
};

// The current bridge's deferred calls, when the settings dialog has ended.
class deferred_call_service_t final : public shell::deferred_call_service_t {
public:
    void run_deferred_calls() override {
        if (orvik::UI::bridge_i* bridge = orvik::UI::current_bridge()) bridge->run_deferred_calls();
    }
};

}  // namespace

void InstallWidgetServices() {
    shell::WidgetService.install(std::make_shared<widget_service_t>());
    shell::DeferredCallService.install(std::make_shared<deferred_call_service_t>());
}

}  // namespace ui
