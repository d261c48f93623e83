/*
 * Builds a core with a 3D layer on it and runs them without a battle. The constructor makes both
 * and activates the core; load then fills the layer with a field and, only once that has
 * succeeded, replaces the walkable ground. After that, step passes time to the core's advancers
 * and draw shows the layer, doing nothing while there is no field map.
 */
#include "battle/presentation/view_scene.h"

#include <string>

#include <nlohmann/json.hpp>

#include "graphics/collision_ground.h"
#include "graphics/field_map.h"
#include "olib/pre_shared.h"
#include "olib/scene_core.h"
#include "platform/text.h"

namespace orvik::puppet {

// The view's scene: a plain core with the 3D layer, as a battle has.
class view_scene_t::core_holder_t : public core::core_t {
public:
    explicit core_holder_t(const std::shared_ptr<core_holder_t>& owner) : core_t(owner, 1) {}
};

view_scene_t::view_scene_t()
    : core_(pre_shared::make_shared<core_holder_t>()), layer_(std::make_unique<core::has_3d_t>(*core_)) {
    core_->activate();
}

// Members go in reverse order of declaration, so the layer is destroyed before the core it was
// built on; keep core_ declared first.
view_scene_t::~view_scene_t() = default;

core::core_t& view_scene_t::core() const noexcept { return *core_; }

bool view_scene_t::load(const nlohmann::json& entry, const graphics::view_log_t& log) {
    const std::string file = graphics::ViewEntryText(entry, "file"),
                      definition = graphics::ViewEntryText(entry, "definition");
    if (file.empty()) {
        log("a 3D entry needs a \"file\"");
        return false;
    }
    const std::u16string path = platform::text::utf8_to_utf16(file);
    const std::u16string definition_path = platform::text::utf8_to_utf16(definition);
    const bool loaded = layer_->layer->replace_field([&](core::field_work_t& work) {
        // A definition that is empty or does not load is logged but not fatal: the field goes on
        // with a default-made one.
        if (definition.empty() || !graphics::CFieldMap::LoadDefinition(&work.environment.source, definition_path.c_str())) {
            log("field information loading failure \"" + definition + "\"");
            work.environment.source = ::FieldDefinition();
        }
        auto* map = dynamic_cast<graphics::CFieldMap*>(work.field_map.get());
        if (!map) return false;
        const std::unique_ptr<::CXFileExtend> extension(graphics::LoadMeshExtensionText(path.c_str()));
        return map->Load(path.c_str(), extension.get(), &work.environment.source, nullptr, false) != nullptr;
    });
    // Returning here leaves ground_ as it was, so a ground from an earlier load stays.
    if (!loaded) {
        log("field loading failure \"" + file + "\"");
        return false;
    }
    // The field's walkable ground, which the shadows fall on, as a battle
    // loads it.
    std::u16string ground_name = path.substr(path.find_last_of(u"\\/") + 1);
    // Only the last extension is cut: "map/a.b.x" gives "a.b". A name without a separator or a dot
    // passes through whole.
    ground_name = ground_name.substr(0, ground_name.rfind(u'.'));
    ground_ = pre_shared::make_shared<Collision::collision_t>(ground_name.c_str());
    return true;
}

void view_scene_t::step(double seconds) {
    inputter::state_t state;
    state.elapsed = state.input_elapsed = seconds;
    state.running = state.advancing = true;
    core_->advancers().walk_sorted(state);
}

void view_scene_t::draw() {
    if (!layer_->layer->field_map()) return;
    layer_->layer->draw([] {}, [](core::has_3d_t::LAYER) {});
}

}  // namespace orvik::puppet
