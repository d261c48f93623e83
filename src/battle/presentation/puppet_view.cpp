/*
 * Builds and runs a development view that shows puppets standing in a scene, each playing one
 * animation once and, if asked, casting a shadow or leaving a trail under slow motion.
 * make_puppets() checks the whole entry, loads the scene, makes the puppets in it and wraps each
 * with its settings. The resulting item owns scene and puppets and keeps one clock for them. In an
 * update each puppet first makes its requests, then the scene steps, then each puppet looks at the
 * outcome; after a drawing the shadows are logged. The puppets must go before the scene.
 */
#include "battle/presentation/puppet_view.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "battle/presentation/after_images.h"
#include "battle/presentation/puppet_control.h"
#include "battle/presentation/puppet_shadow.h"
#include "battle/presentation/view_scene.h"
#include "graphics/collision_ground.h"
#include "graphics/development_view.h"
#include "olib/layer_3d.h"
#include "olib/pre_shared.h"
#include "olib/scene_core.h"
#include "platform/text.h"

namespace orvik::puppet {

namespace {

// The battle's shadow strength at its start.
constexpr float view_shadow_strength = 30.0f;

// When a puppet leaves a trail under slow motion, and how.
struct trail_setting_t {
    double after = 0;  // seconds from the start of the view
    double rate = 1;   // the trail's rate
    double slow = 1;   // the slow-motion target
    double hold = 1;   // seconds the slow motion holds
    float sway = 0;    // world units the puppet sways to each side meanwhile
};

// One puppet of the view and what it is asked to do.
struct puppet_setting_t {
    // The x and z are offsets from the scene camera's position. The shadow value is multiplied by
    // the scale to give the shadow's size, and 0 means no shadow. "after" is the time in seconds
    // before the one-shot, and an empty trail means none is made.
    std::string name, one_shot;
    char kind = 'M';
    float scale = 1, x = 0, z = 0, shadow = 0;
    double after = 1;
    std::optional<trail_setting_t> trail;
};

// Drives one puppet from the item's clock. The flags make the one-shot, the trail and the shadow
// message happen once, since the methods run again at every update or drawing.
class view_puppet_t {
public:
    view_puppet_t(puppet_setting_t setting, std::shared_ptr<puppet_t> puppet, const vector3_t& base,
                  graphics::view_log_t log)
        : setting_(std::move(setting)), puppet_(std::move(puppet)), base_(base), log_(std::move(log)) {}

    ~view_puppet_t() {
        // The trail and the STAND request go first, while the puppet they were made for is still
        // held here.
        trail_.reset();
        stand_.reset();
        puppet_.reset();
    }

    // Before the scene's step.
    void request(double clock) {
        implement_t* live = live_of(puppet_.get());
        if (!live) return;
        // Asked for once. The request is kept because follow() recognises the return to STAND by
        // comparing against it.
        if (!stand_) {
            stand_ = play_animation(live, "STAND", nullptr, 0, true, std::numeric_limits<double>::quiet_NaN());
            log_(setting_.name + " requested STAND");
        }
        if (setting_.trail && !trail_started_ && clock >= setting_.trail->after) start_trail();
        // trail_ is set only by start_trail(), so the trail settings are present here. The swaying
        // ends when the end callback drops the trail.
        if (trail_ && setting_.trail->sway != 0) {
            // Sideways to and fro, so that the images fall behind it.
            const double phase = (clock - setting_.trail->after) * std::numbers::pi;
            live->base_position = {base_.x + setting_.trail->sway * static_cast<float>(std::sin(phase)), base_.y,
                                   base_.z};
        }
        // The hold is counted from the trail's set start time: "after" 1 and "hold" 2 let go at
        // the first update with the clock at 3 or more. The clock runs on the view's own seconds,
        // which the slow motion does not stretch.
        if (hold_ && clock >= setting_.trail->after + setting_.trail->hold) hold_.reset();
    }

    // After the scene's step.
    void follow(double clock) {
        implement_t* live = live_of(puppet_.get());
        if (!live) return;
        if (!one_shot_started_ && clock >= setting_.after) {
            // Set before the attempt, so a one-shot that cannot play is logged once and not tried
            // again at every update.
            one_shot_started_ = true;
            const play_once_result_t played = play_once(puppet_.get(), setting_.one_shot, 0.0, 1.0);
            if (played.started) {
                one_shot_running_ = true;
                log_(setting_.name + " plays " + setting_.one_shot + " once");
            } else {
                log_(setting_.name + " cannot play " + setting_.one_shot);
            }
        }
        // The end of the one-shot is seen from outside: the playback's current request is the
        // stored STAND again.
        if (one_shot_running_ && live->playback().current_request() == stand_) {
            one_shot_running_ = false;
            log_(setting_.name + " back to STAND");
        }
    }

    // After a drawing: the shadow has its alpha.
    void drawn() {
        implement_t* live = live_of(puppet_.get());
        if (shadow_logged_ || !live || !live->shadow()) return;
        // This is the alpha of one pass, not the total: a total of 255 is drawn in two passes and
        // is logged as 127.
        const std::uint32_t alpha = live->shadow()->colour() >> 24;
        // Before the puppet's alpha has reached the shadow its colour is still clear; the message
        // waits for a later drawing.
        if (alpha == 0) return;
        shadow_logged_ = true;
        log_(setting_.name + " shadow alpha " + std::to_string(alpha));
    }

private:
    // The slow motion is given two tokens, one for its start and one for its hold. The first is
    // dropped at the end of this method and the second by request() when the time is up.
    void start_trail() {
        trail_started_ = true;
        const trail_setting_t& t = *setting_.trail;
        auto start = std::make_shared<std::int32_t>(0);
        hold_ = std::make_shared<std::int32_t>(0);
        std::shared_ptr<Battle::accelerator_t> slow = Battle::AfterImageMakers->make_slow_motion(start, hold_, t.slow);
        trail_ = Battle::AfterImageMakers->make_trail(puppet_, t.rate);
        char line[96];
        std::snprintf(line, sizeof line, " leaves a trail at rate %g under slow motion %g", t.rate, t.slow);
        log_(setting_.name + line);
        // Without a slow motion there is no end to wait for, and the trail stays until this object
        // goes.
        if (!slow) return;
        // The slowdown begins at once; the trail ends with the slow motion.
        start.reset();
        // The node may end with the scene, after this puppet has gone.
        slow->on_end([this, alive = std::weak_ptr<void>(alive_)] {
            if (alive.expired()) return;
            trail_.reset();
            // The sway may have left the puppet to one side, and nothing moves it back once the
            // trail is gone.
            if (implement_t* live = live_of(puppet_.get())) live->base_position = base_;
            log_("time scale back to 1");
        });
    }

    puppet_setting_t setting_;
    std::shared_ptr<puppet_t> puppet_;
    vector3_t base_;
    graphics::view_log_t log_;
    std::shared_ptr<passive_t> stand_;
    std::shared_ptr<Battle::nachbild_t> trail_;
    std::shared_ptr<std::int32_t> hold_;
    // Watched by the end callback. It is declared last and so destroyed first: when hold_ is
    // released after it, a callback already finds it expired.
    std::shared_ptr<void> alive_ = std::make_shared<int>(0);
    bool one_shot_started_ = false, one_shot_running_ = false, trail_started_ = false, shadow_logged_ = false;
};

class puppets_item_t final : public graphics::view_item_t {
public:
    explicit puppets_item_t(std::unique_ptr<view_scene_t> scene) : scene_(std::move(scene)) {}

    ~puppets_item_t() override {
        // The puppets go before the scene whose containers they are in.
        puppets_.clear();
    }

    // The item takes over the puppet, which must belong to the item's own scene.
    void add(std::unique_ptr<view_puppet_t> puppet) { puppets_.push_back(std::move(puppet)); }
    view_scene_t& scene() const noexcept { return *scene_; }

    // Two separate loops, so that the requests of all puppets are in before the one shared step.
    // request() sees the clock before the step and follow() sees it after.
    void update(double seconds) override {
        for (const auto& p : puppets_) p->request(clock_);
        // The scene's step: the puppets, their trails and the slow motion.
        scene_->step(seconds);
        clock_ += seconds;
        for (const auto& p : puppets_) p->follow(clock_);
    }

    // The puppets' render nodes are walked once per draw and in the field's
    // passes, and the shadows in the shadow pass.
    void draw() override {
        scene_->draw();
        for (const auto& p : puppets_) p->drawn();
    }

private:
    std::unique_ptr<view_scene_t> scene_;
    std::vector<std::unique_ptr<view_puppet_t>> puppets_;
    double clock_ = 0.0;
};

// Gives nothing when a needed text is missing or a value is unfit, and leaves the message to
// make_puppets(). The numbers after each key are its default, lowest and highest value.
std::optional<puppet_setting_t> read_puppet(const nlohmann::json& entry) {
    const auto text = [&](const char* key) { return graphics::ViewEntryText(entry, key); };
    puppet_setting_t s;
    s.name = text("puppet");
    s.one_shot = text("one_shot");
    std::string kind = text("puppet_kind");
    if (kind.empty()) kind = "M";
    const auto scale = graphics::ViewEntryNumber(entry, "scale", 1.0, 0.001, 1000.0);
    const auto after = graphics::ViewEntryNumber(entry, "after", 1.0, 0.0, 60.0);
    const auto x = graphics::ViewEntryNumber(entry, "x", 0.0, -100.0, 100.0);
    const auto z = graphics::ViewEntryNumber(entry, "z", 0.0, -100.0, 100.0);
    const auto shadow = graphics::ViewEntryNumber(entry, "shadow", 0.0, 0.0, 100.0);
    // The kind is measured in bytes, so a single letter outside ASCII is refused as well.
    if (s.name.empty() || s.one_shot.empty() || kind.size() != 1 || !scale || !after || !x || !z || !shadow)
        return std::nullopt;
    s.kind = kind[0];
    s.scale = static_cast<float>(*scale);
    s.after = *after;
    s.x = static_cast<float>(*x);
    s.z = static_cast<float>(*z);
    s.shadow = static_cast<float>(*shadow);
    // The trail may be left out, but a bad one rejects the whole puppet. An empty object is valid
    // and takes the defaults: after 1 s, rate 1, slow 1, hold 1 s and no sway.
    if (const auto it = entry.find("trail"); it != entry.end()) {
        if (!it->is_object()) return std::nullopt;
        const auto t_after = graphics::ViewEntryNumber(*it, "after", 1.0, 0.0, 60.0);
        const auto rate = graphics::ViewEntryNumber(*it, "rate", 1.0, 0.01, 100.0);
        const auto slow = graphics::ViewEntryNumber(*it, "slow", 1.0, 0.0, 1.0);
        const auto hold = graphics::ViewEntryNumber(*it, "hold", 1.0, 0.0, 60.0);
        const auto sway = graphics::ViewEntryNumber(*it, "sway", 0.0, 0.0, 100.0);
        if (!t_after || !rate || !slow || !hold || !sway) return std::nullopt;
        s.trail = trail_setting_t{*t_after, *rate, *slow, *hold, static_cast<float>(*sway)};
    }
    return s;
}

// All or nothing: one unfit or unknown puppet gives null for the whole entry, and whatever was
// made so far is released on return.
std::unique_ptr<graphics::view_item_t> make_puppets(const nlohmann::json& entry, const graphics::view_log_t& log) {
    const std::string file = graphics::ViewEntryText(entry, "file");
    std::vector<puppet_setting_t> settings;
    const auto list = entry.find("puppets");
    // The order matters: the list may be looked into only once it is known to exist.
    bool good = !file.empty() && list != entry.end() && list->is_array() && !list->empty();
    if (good) {
        for (const auto& item : *list) {
            std::optional<puppet_setting_t> s = item.is_object() ? read_puppet(item) : std::nullopt;
            if (!s) {
                good = false;
                break;
            }
            settings.push_back(std::move(*s));
        }
    }
    if (!good) {
        log("a puppets entry needs a \"file\" and a list of \"puppets\", each with a \"puppet\" and a \"one_shot\", "
            "a one-letter \"puppet_kind\", and \"scale\", \"after\", \"x\", \"z\", \"shadow\" and a \"trail\"'s "
            "numbers in range");
        return nullptr;
    }
    auto scene = std::make_unique<view_scene_t>();
    if (!scene->load(entry, log)) return nullptr;
    // The ground and the camera are taken now, because the scene is moved into the item below and
    // the local pointer is null from then on.
    const std::shared_ptr<Collision::collision_t> ground = scene->ground();
    const graphic::raw_camera_t camera = scene->layer().layer->environment().block().current.camera;
    auto item = std::make_unique<puppets_item_t>(std::move(scene));
    for (puppet_setting_t& s : settings) {
        // Made while the scene's containers are current, as the battle makes
        // its puppets.
        const shared_wstring_t wide_name{std::u16string_view(platform::text::utf8_to_utf16(s.name))};
        std::shared_ptr<puppet_t> puppet =
            make_puppet_from_record(static_cast<std::uint8_t>(s.kind), wide_name, s.scale, 1.0f);
        implement_t* live = live_of(puppet.get());
        if (!live) {
            log("no live puppet \"" + s.name + "\"");
            return nullptr;
        }
        live->attach_to_current_containers();
        // Kept as the puppet's base too, the middle of its sway and the place it returns to.
        const vector3_t at{camera.x + s.x, camera.y, camera.z + s.z};
        live->set_position(at);
        // A scale of 2 and a shadow of 0.5 give size 1. At size 1 and a drawn scale of 1 the
        // strength of 30 makes a factor of 0.3, so an alpha of 255 becomes 76.
        if (s.shadow > 0.0f) implement_t::make_shadow(*live, {0, 0, 0}, ground, s.scale * s.shadow, view_shadow_strength);
        log("puppet \"" + s.name + "\" on \"" + file + "\"");
        // The settings are moved away here, so the message with the name has to come before.
        item->add(std::make_unique<view_puppet_t>(std::move(s), std::move(puppet), at, log));
    }
    return item;
}

}  // namespace

// Entries of the kind "puppets" reach make_puppets() only after this has been called.
void RegisterPuppetViewKind() { graphics::RegisterViewKind("puppets", &make_puppets); }

}  // namespace orvik::puppet
