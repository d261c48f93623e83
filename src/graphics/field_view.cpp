#include "graphics/field_view.h"

#include <cstdio>
#include <optional>
#include <memory>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "graphics/collision_ground.h"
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

// The field's walkable ground: a body walks a fixed path over it with its
// blob shadow on the 3D layer's shadow list, and says where it ended.
class ground_walk_t {
public:
    // Made after the layer, so the shadow joins the layer's list.
    ground_walk_t(const std::u16string& field_file, const view_log_t& log) : log_(log) {
        std::u16string name = field_file.substr(field_file.find_last_of(u"\\/") + 1);
        name = name.substr(0, name.rfind(u'.'));
        ground_ = orvik::pre_shared::make_shared<orvik::Collision::collision_t>(name.c_str());
        shadow_ = orvik::pre_shared::make_shared<orvik::Collision::shadow_t>(u"mesh\\map\\shadow.png", ground_);
        const auto& picture = shadow_->texture->texture;
        platform::gpu::surface_desc_t desc;
        if (picture && picture->device_texture() && picture->device_texture()->level_desc(0, desc) >= 0)
            log_("ground \"" + platform::text::utf16_to_utf8(name) + "_way\", shadow picture " +
                 std::to_string(desc.width) + " by " + std::to_string(desc.height));
        if (!ground_->mesh) return;  // the ground's own error line says why
        // The body starts on the topmost ground under its start, as a ray
        // from above the whole ground finds it.
        std::pair<const orvik::Collision::intersection_t*, const orvik::Collision::intersection_t*> hits{};
        ground_->intersect_all(hits, {start.x, ground_->top_y + 10.0f, start.z}, {0, -1.0f, 0});
        shadow_->place(body_, hits.first != hits.second ? hits.first->point : start, 1.0f);
    }
    void update() {
        if (ground_->mesh && leg_ < std::size(legs)) {
            graphics::Collision_MoveBodyStepped(ground_->mesh, body_, legs[leg_].step);
            if (++steps_ == legs[leg_].count) ++leg_, steps_ = 0;
            if (leg_ == std::size(legs)) {
                char line[128];
                std::snprintf(line, sizeof line, "body walked to (%.2f, %.2f, %.2f) face %d", body_.position.x,
                              body_.position.y, body_.position.z, body_.face);
                log_(line);
            }
        }
        // One request a frame: the counter moves with every draw.
        if (shadow_->frame_counter != seen_frame_) {
            seen_frame_ = shadow_->frame_counter;
            shadow_->requests.push_back({&body_, 0xC0000000u});
        }
    }

private:
    // East into the wall, north along it to the wall beyond the convex
    // corner, then north-west along that wall into the inner corner.
    struct leg_t {
        float3 step;
        int count;
    };
    static constexpr float3 start{-25.0f, 0, -25.0f};
    static constexpr leg_t legs[] = {{{0.25f, 0, 0}, 120}, {{0, 0, 0.25f}, 80}, {{-0.25f, 0, 0.25f}, 40}};

    view_log_t log_;
    std::shared_ptr<orvik::Collision::collision_t> ground_;
    std::shared_ptr<orvik::Collision::shadow_t> shadow_;
    CollisionBody body_{start, 1.0f, 1.0f};
    std::size_t leg_ = 0;
    int steps_ = 0;
    std::int32_t seen_frame_ = -2;
};

class field_item_t final : public view_item_t {
public:
    field_item_t(std::shared_ptr<view_core_t> core, std::unique_ptr<orvik::core::has_3d_t> layer, view_log_t log,
                 std::unique_ptr<ground_walk_t> walk)
        : core_(std::move(core)), layer_(std::move(layer)), log_(std::move(log)), walk_(std::move(walk)) {}
    void update(double seconds) override {
        if (const auto& map = layer_->layer->field_map()) map->UpdateAllModels(seconds);
        walk_->update();
    }

    // The 3D layer's own draw, as a battle's scene draws it: the
    // definition's camera, projection, lights and fog, then the field's
    // passes with the layer's draw nodes and shadows between their groups.
    void draw() override {
        if (!layer_->layer->field_map()) return;
        layer_->layer->draw([] {}, [](orvik::core::has_3d_t::LAYER) {});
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
    std::unique_ptr<ground_walk_t> walk_;
};

std::unique_ptr<view_item_t> make_field(const nlohmann::json& entry, const view_log_t& log) {
    const auto text = [&](const char* key) { return ViewEntryText(entry, key); };
    const std::string file = text("file"), definition = text("definition");
    if (file.empty()) {
        log("a field entry needs a \"file\"");
        return nullptr;
    }
    // An optional "camera": {"at": [x, y, z], "yaw": degrees, "pitch":
    // degrees, "distance": d} in place of the definition's.
    std::optional<orvik::graphic::raw_camera_t> camera;
    if (entry.contains("camera")) {
        const nlohmann::json& c = entry["camera"];
        orvik::graphic::raw_camera_t view;
        float point[3];
        const bool at = c.is_object() && c.contains("at") && ViewPoint(c["at"], point);
        const auto yaw = at ? ViewEntryNumber(c, "yaw", 0, -360, 360) : std::nullopt;
        const auto pitch = at ? ViewEntryNumber(c, "pitch", 30, -89, 89) : std::nullopt;
        const auto distance = at ? ViewEntryNumber(c, "distance", 100, 1, 1000) : std::nullopt;
        if (!yaw || !pitch || !distance) {
            log("a field entry's \"camera\" has \"at\" (three numbers within 1000), \"yaw\" and \"pitch\" in "
                "degrees and a \"distance\" from 1 to 1000");
            return nullptr;
        }
        constexpr double to_radians = 3.14159265358979323846 / 180;
        view.x = point[0];
        view.y = point[1];
        view.z = point[2];
        view.yaw = float(*yaw * to_radians);
        view.pitch = float(*pitch * to_radians);
        view.distance = float(*distance);
        camera = view;
    }
    auto core = orvik::pre_shared::make_shared<view_core_t>();
    auto layer = std::make_unique<orvik::core::has_3d_t>(*core);
    core->activate();
    const std::u16string path = platform::text::utf8_to_utf16(file);
    const std::u16string definition_path = platform::text::utf8_to_utf16(definition);
    const bool loaded = layer->layer->replace_field([&](orvik::core::field_work_t& work) {
        const field_load_t result = LoadFieldInto(work, definition_path, path);
        if (!result.definition_read) log("field information loading failure \"" + definition + "\"");
        if (camera) work.environment.source.camera = *camera;
        return result.model != nullptr;
    });
    if (!loaded) {
        log("field loading failure \"" + file + "\"");
        return nullptr;
    }
    char mask[16];
    std::snprintf(mask, sizeof mask, "0x%08X", FieldShared().feature_mask);
    log("\"" + file + "\" loaded, feature mask " + mask);
    auto walk = std::make_unique<ground_walk_t>(path, log);
    return std::make_unique<field_item_t>(std::move(core), std::move(layer), log, std::move(walk));
}

}  // namespace

field_load_t LoadFieldInto(orvik::core::field_work_t& work, const std::u16string& definition_path,
                           const std::u16string& field_path) {
    field_load_t result;
    result.definition_read =
        !definition_path.empty() && CFieldMap::LoadDefinition(&work.environment.source, definition_path.c_str());
    if (!result.definition_read) work.environment.source = ::FieldDefinition();
    auto* map = dynamic_cast<CFieldMap*>(work.field_map.get());
    if (!map || field_path.empty()) return result;
    const std::unique_ptr<CXFileExtend> extension(LoadMeshExtensionText(field_path.c_str()));
    result.model = map->Load(field_path.c_str(), extension.get(), &work.environment.source, nullptr, false);
    return result;
}

void RegisterFieldViewKind() { RegisterViewKind("field", &make_field); }

}  // namespace graphics
