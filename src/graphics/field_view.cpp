#include "graphics/field_view.h"

#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "graphics/development_view.h"
#include "graphics/field_map.h"
#include "olib/layer_3d.h"
#include "olib/pre_shared.h"
#include "olib/scene_core.h"
#include "platform/text.h"

namespace graphics {

namespace {

// The view's scene: a plain core with the 3D layer (mode 1).
class view_core_t : public orvik::core::core_t {
public:
    explicit view_core_t(const std::shared_ptr<view_core_t>& owner) : core_t(owner, 1) {}
};

class field_item_t final : public view_item_t {
public:
    field_item_t(std::shared_ptr<view_core_t> core, std::unique_ptr<orvik::core::has_3d_t> layer, view_log_t log)
        : core_(std::move(core)), layer_(std::move(layer)), log_(std::move(log)) {}
    void update(double seconds) override {
        if (const auto& map = layer_->layer->field_map()) map->UpdateAllModels(seconds);
    }

    void draw() override {
        const auto& map = layer_->layer->field_map();
        if (!map) return;
        const ::FieldDefinition& definition = layer_->layer->environment().block().current;
        CFieldMap::UpdateCamera(definition);
        ApplyFieldLights(definition);
        ApplyFieldAmbient(definition);
        ApplyFieldFog(definition);
        map->RenderPasses(definition, rect32_t{0, 0, 1280, 720});
        if (!targets_logged_) log_targets();
    }

private:
    // What the first frame's resource check made, once.
    void log_targets() {
        targets_logged_ = true;
        const field_shared_state_t& shared = FieldShared();
        std::string line = "targets";
        const std::pair<const void*, const char*> targets[] = {{shared.reflection_target, "REFLECT"},
                                                               {shared.under_water_target, "UNDER"},
                                                               {shared.scene_target, "SCENE"},
                                                               {shared.glare_target, "GLARE"},
                                                               {shared.shadow_map, "SHADOWMAP"}};
        for (const auto& [target, name] : targets)
            if (target) line += std::string(" ") + name;
        log_(line);
    }

    std::shared_ptr<view_core_t> core_;
    std::unique_ptr<orvik::core::has_3d_t> layer_;  // goes first, with its map
    view_log_t log_;
    bool targets_logged_ = false;
};

std::unique_ptr<view_item_t> make_field(const nlohmann::json& entry, const view_log_t& log) {
    const auto text = [&](const char* key) { return ViewEntryText(entry, key); };
    const std::string file = text("file"), definition = text("definition");
    if (file.empty()) {
        log("a field entry needs a \"file\"");
        return nullptr;
    }
    auto core = orvik::pre_shared::make_shared<view_core_t>();
    auto layer = std::make_unique<orvik::core::has_3d_t>(*core);
    core->activate();
    const std::u16string path = platform::text::utf8_to_utf16(file);
    const std::u16string definition_path = platform::text::utf8_to_utf16(definition);
    const bool loaded = layer->layer->replace_field([&](orvik::core::field_work_t& work) {
        // As the battle set-up: the definition (its defaults when it cannot
        // be read), then the field with its extension text.
        if (definition.empty() || !CFieldMap::LoadDefinition(&work.environment.source, definition_path.c_str())) {
            log("field information loading failure \"" + definition + "\"");
            work.environment.source = ::FieldDefinition();
        }
        auto* map = dynamic_cast<CFieldMap*>(work.field_map.get());
        if (!map) return false;
        const std::unique_ptr<CXFileExtend> extension(LoadMeshExtensionText(path.c_str()));
        return map->Load(path.c_str(), extension.get(), &work.environment.source, nullptr, false) != nullptr;
    });
    if (!loaded) {
        log("field loading failure \"" + file + "\"");
        return nullptr;
    }
    char mask[16];
    std::snprintf(mask, sizeof mask, "0x%08X", FieldShared().feature_mask);
    log("\"" + file + "\" loaded, feature mask " + mask);
    return std::make_unique<field_item_t>(std::move(core), std::move(layer), log);
}

}  // namespace

void RegisterFieldViewKind() { RegisterViewKind("field", &make_field); }

}  // namespace graphics
