#include "battle/presentation/puppet_view.h"

#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "battle/presentation/puppet_control.h"
#include "graphics/development_view.h"
#include "graphics/field_map.h"
#include "olib/layer_3d.h"
#include "olib/pre_shared.h"
#include "olib/scene_core.h"
#include "platform/text.h"

namespace orvik::puppet {

namespace {

// The view's scene: a plain core with the 3D layer, as a battle has.
class view_core_t : public core::core_t {
public:
    explicit view_core_t(const std::shared_ptr<view_core_t>& owner) : core_t(owner, 1) {}
};

class puppets_item_t final : public graphics::view_item_t {
public:
    puppets_item_t(std::shared_ptr<view_core_t> core, std::unique_ptr<core::has_3d_t> layer,
                   std::shared_ptr<puppet_t> puppet, std::string name, std::string one_shot, double after,
                   graphics::view_log_t log)
        : core_(std::move(core)),
          layer_(std::move(layer)),
          puppet_(std::move(puppet)),
          name_(std::move(name)),
          one_shot_(std::move(one_shot)),
          after_(after),
          log_(std::move(log)) {}

    ~puppets_item_t() override {
        // The puppet goes before the scene whose containers it is in.
        stand_.reset();
        puppet_.reset();
    }

    void update(double seconds) override {
        implement_t* live = live_of(puppet_.get());
        if (!live) return;
        if (!stand_) {
            stand_ = play_animation(live, "STAND", nullptr, 0, true, std::numeric_limits<double>::quiet_NaN());
            log_(name_ + " requested STAND");
        }
        // The scene's step: every advancer node, the puppet among them.
        inputter::state_t state;
        state.elapsed = state.input_elapsed = seconds;
        state.running = state.advancing = true;
        core_->advancers().walk_sorted(state);

        clock_ += seconds;
        if (!one_shot_started_ && clock_ >= after_) {
            one_shot_started_ = true;
            const play_once_result_t played = play_once(puppet_.get(), one_shot_, 0.0, 1.0);
            if (played.started) {
                one_shot_running_ = true;
                log_(name_ + " plays " + one_shot_ + " once");
            } else {
                log_(name_ + " cannot play " + one_shot_);
            }
        }
        if (one_shot_running_ && live->playback().current_request() == stand_) {
            one_shot_running_ = false;
            log_(name_ + " back to STAND");
        }
    }

    // The 3D layer's own draw, as a battle's scene draws it: the puppet's
    // render node is walked once per draw and in the field's passes.
    void draw() override {
        if (!layer_->layer->field_map()) return;
        layer_->layer->draw([] {}, [](core::has_3d_t::LAYER) {});
    }

private:
    std::shared_ptr<view_core_t> core_;
    std::unique_ptr<core::has_3d_t> layer_;
    std::shared_ptr<puppet_t> puppet_;
    std::shared_ptr<passive_t> stand_;
    std::string name_, one_shot_;
    double after_ = 1.0, clock_ = 0.0;
    bool one_shot_started_ = false, one_shot_running_ = false;
    graphics::view_log_t log_;
};

std::unique_ptr<graphics::view_item_t> make_puppets(const nlohmann::json& entry, const graphics::view_log_t& log) {
    const auto text = [&](const char* key) { return graphics::ViewEntryText(entry, key); };
    const std::string file = text("file"), definition = text("definition"), name = text("puppet"),
                      one_shot = text("one_shot");
    std::string kind = text("puppet_kind");
    if (kind.empty()) kind = "M";
    const std::optional<double> scale = graphics::ViewEntryNumber(entry, "scale", 1.0, 0.001, 1000.0);
    const std::optional<double> after = graphics::ViewEntryNumber(entry, "after", 1.0, 0.0, 60.0);
    if (file.empty() || name.empty() || one_shot.empty() || kind.size() != 1 || !scale || !after) {
        log("a puppets entry needs a \"file\", a \"puppet\" and a \"one_shot\", a one-letter \"puppet_kind\", a "
            "\"scale\" and an \"after\" in range");
        return nullptr;
    }
    auto core = pre_shared::make_shared<view_core_t>();
    auto layer = std::make_unique<core::has_3d_t>(*core);
    core->activate();
    const std::u16string path = platform::text::utf8_to_utf16(file);
    const std::u16string definition_path = platform::text::utf8_to_utf16(definition);
    const bool loaded = layer->layer->replace_field([&](core::field_work_t& work) {
        if (definition.empty() || !graphics::CFieldMap::LoadDefinition(&work.environment.source, definition_path.c_str())) {
            log("field information loading failure \"" + definition + "\"");
            work.environment.source = ::FieldDefinition();
        }
        auto* map = dynamic_cast<graphics::CFieldMap*>(work.field_map.get());
        if (!map) return false;
        const std::unique_ptr<::CXFileExtend> extension(graphics::LoadMeshExtensionText(path.c_str()));
        return map->Load(path.c_str(), extension.get(), &work.environment.source, nullptr, false) != nullptr;
    });
    if (!loaded) {
        log("field loading failure \"" + file + "\"");
        return nullptr;
    }

    // Made while the scene's containers are current, as the battle makes
    // its puppets.
    const shared_wstring_t wide_name{std::u16string_view(platform::text::utf8_to_utf16(name))};
    std::shared_ptr<puppet_t> puppet =
        make_puppet_from_record(static_cast<std::uint8_t>(kind[0]), wide_name, static_cast<float>(*scale), 1.0f);
    implement_t* live = live_of(puppet.get());
    if (!live) {
        log("no live puppet \"" + name + "\"");
        return nullptr;
    }
    live->attach_to_current_containers();
    const graphic::raw_camera_t& camera = layer->layer->environment().block().current.camera;
    live->set_position({camera.x, camera.y, camera.z});
    log("puppet \"" + name + "\" on \"" + file + "\"");
    return std::make_unique<puppets_item_t>(std::move(core), std::move(layer), std::move(puppet), name, one_shot,
                                            *after, log);
}

}  // namespace

void RegisterPuppetViewKind() { graphics::RegisterViewKind("puppets", &make_puppets); }

}  // namespace orvik::puppet
