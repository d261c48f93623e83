/*
 * Puts one animated model from a JSON entry on view. RegisterModelViewKind registers make_model as
 * the maker of such entries, and make_model attaches the object and starts its animation before it
 * creates an item, so an item begins with a loaded, playing object. The item makes itself the
 * receiver of that object's events, update moves the models on, and draw sets camera, light and
 * render states before drawing. Messages leave through the log function handed to make_model.
 */
#include "graphics/model_view.h"

#include <cstdint>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "graphics/d3d_object.h"
#include "graphics/development_view.h"
#include "graphics/field_map.h"
#include "graphics/model.h"
#include "olib/graphics_services.h"
#include "platform/math.h"
#include "platform/text.h"

namespace graphics {

namespace {

namespace gpu = platform::gpu;
namespace math = platform::math;

class model_item_t final : public view_item_t {
public:
    model_item_t(std::unique_ptr<CModel> model, std::string file, std::string animation, view_log_t log)
        : model_(std::move(model)), file_(std::move(file)), animation_(std::move(animation)), log_(std::move(log)) {
        D3DObject* object = model_->object;
        // The object keeps a bare pointer to this item, so the item must stay at its address until
        // the destructor clears the callback.
        object->event_callback = &model_item_t::event;
        object->event_callback_argument = reinterpret_cast<std::uintptr_t>(this);
    }
    ~model_item_t() override {
        // This body runs before model_ is destroyed, so the object is still reachable. It is
        // reference counted and may outlive the item, and must not call back into it then.
        if (model_->object) model_->object->event_callback = nullptr;
    }

    // The field's model update: the clock, then every model's frames with
    // the skinning queued to the pool and flushed when the walk ends.
    void update(double seconds) override { UpdateAllModels(nullptr, seconds); }

    void draw() override {
        // A fixed camera in front of the figure and one white light from
        // over the camera's shoulder.
        SetViewCamera({0, 1, -4}, {0, 1, 0}, 0.1f, 100.0f);
        gpu::device_t* device = orvik::graphic::Device();
        if (!device || !model_->object) return;
        gpu::light_t light;
        light.type = gpu::light_type::directional;
        light.diffuse = {1, 1, 1, 1};
        light.direction = math::normalize(gpu::vector3_t{0.3f, -0.4f, 1});
        (void)device->set_light(0, light);
        (void)device->light_enable(0, true);
        (void)device->set_render_state(gpu::rs::lighting, 1);
        (void)device->set_render_state(gpu::rs::ambient, 0xFF404040u);
        (void)device->set_render_state(gpu::rs::zenable, 1);
        (void)device->set_render_state(gpu::rs::cullmode, gpu::cull::none);
        // Must come before Render: it writes this model's placement into the object, which other
        // models may share and may have placed elsewhere.
        model_->PlaceObject();
        const hresult_t hr = model_->object->Render();
        (void)device->set_render_state(gpu::rs::lighting, 0);
        // The flag is never reset, so a draw that fails every frame gives one log line.
        if (gpu::failed(hr) && !draw_failed_) {
            draw_failed_ = true;
            log_("\"" + file_ + "\" cannot be drawn");
        }
    }

private:
    // The event's callback data is its kind followed by its value; a set's
    // final key has none.
    static void event(const char* set_name, D3DObject*, const void* data, std::uintptr_t argument) {
        auto* item = reinterpret_cast<model_item_t*>(argument);
        const std::string set = set_name ? set_name : "";
        if (!data) {
            item->log_("final key in \"" + set + "\"");
            return;
        }
        // Read as two consecutive 32-bit integers: the values 3 and 7 in the set walk are logged
        // as event 3 7 in "walk".
        const auto* kind_value = static_cast<const std::int32_t*>(data);
        item->log_("event " + std::to_string(kind_value[0]) + " " + std::to_string(kind_value[1]) + " in \"" + set +
                   "\"");
    }

    std::unique_ptr<CModel> model_;
    std::string file_, animation_;
    view_log_t log_;
    bool draw_failed_ = false;
};

std::unique_ptr<view_item_t> make_model(const nlohmann::json& entry, const view_log_t& log) {
    const auto text = [&](const char* key) { return ViewEntryText(entry, key); };
    const std::string file = text("file"), animation = text("animation");
    if (file.empty() || animation.empty()) {
        log("a model entry needs a \"file\" and an \"animation\"");
        return nullptr;
    }
    auto model = std::make_unique<CModel>();
    const hresult_t hr = model->Attach(platform::text::utf8_to_utf16(file).c_str(), 0, nullptr, false);
    if (gpu::failed(hr) || !model->object) {
        log("model \"" + file + "\" cannot be loaded");
        return nullptr;
    }
    D3DObject* object = model->object;
    const std::int32_t set = object->FindAnimationSet(animation.c_str());
    // A negative index stops the test before SetAnimation can receive it; both failures give the
    // same message.
    if (set < 0 || gpu::failed(object->SetAnimation(set, 0.0))) {
        log("model \"" + file + "\" has no animation \"" + animation + "\"");
        return nullptr;
    }
    log("\"" + file + "\" \"" + animation + "\" plays");
    return std::make_unique<model_item_t>(std::move(model), file, animation, log);
}

}  // namespace

void RegisterModelViewKind() { RegisterViewKind("model", &make_model); }

}  // namespace graphics
