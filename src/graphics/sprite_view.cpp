/*
 * Turns JSON entries of the development view into sprites that play on screen. The factory made
 * for a kind reads the names, opens and places the sprite, starts its animation and wraps it in an
 * item that draws it. An entry without a name, a sprite that does not open or an animation that
 * does not start gives a log line and no item. The item's address sits in the sprite's end hook
 * while the item lives.
 */
#include "graphics/sprite_view.h"

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "graphics/development_view.h"
#include "graphics/sprite.h"
#include "olib/graphics_services.h"
#include "platform/text.h"

namespace graphics {

namespace {


class sprite_item_t final : public view_item_t {
public:
    sprite_item_t(std::shared_ptr<ISprite> sprite, bool three_d, std::string file, std::string animation,
                  view_log_t log)
        : sprite_(std::move(sprite)), three_d_(three_d), file_(std::move(file)), animation_(std::move(animation)),
          log_(std::move(log)) {
        // The hook keeps this raw address, so the item must stay where it was built; the factory
        // holds it by pointer.
        sprite_->end_hook = {&sprite_item_t::ended, this};
    }
    // The sprite is shared and may outlive the item, so the hook is emptied before its address
    // goes stale.
    ~sprite_item_t() override { sprite_->end_hook = {}; }

    // The sprite advances with every other sprite in the frame tick.
    void update(double) override {}

    void draw() override {
        if (!three_d_) {
            sprite_->Draw(true);
            return;
        }
        // A fixed camera looking down at the world's origin.
        SetViewCamera({0, 150, -400}, {0, 0, 0}, 1.0f, 5000.0f);
        sprite_->Draw3D(5);
    }

private:
    // Static because the hook takes a plain function; data is the item that the constructor stored
    // beside it.
    static std::int32_t ended(ISprite*, double, void* data) {
        auto* item = static_cast<sprite_item_t*>(data);
        item->log_("\"" + item->file_ + "\" \"" + item->animation_ + "\" ended");
        return 1;
    }

    std::shared_ptr<ISprite> sprite_;
    bool three_d_;
    std::string file_, animation_;
    view_log_t log_;
};

// A missing key or a value of another type, such as "x": "640" in quotes, counts as 0.
float number(const nlohmann::json& entry, const char* key) {
    return entry.contains(key) && entry[key].is_number() ? entry[key].get<float>() : 0.0f;
}

// The flag is captured by value because the returned function is called after this one has ended.
view_kind_t sprite_kind(bool three_d) {
    return [three_d](const nlohmann::json& entry, const view_log_t& log) -> std::unique_ptr<view_item_t> {
        const auto text = [&](const char* key) { return ViewEntryText(entry, key); };
        const std::string file = text("file"), animation = text("animation");
        if (file.empty() || animation.empty()) {
            log("a sprite entry needs a \"file\" and an \"animation\"");
            return nullptr;
        }
        std::shared_ptr<ISprite> sprite = CreateSprite(platform::text::utf8_to_utf16(file).c_str(), 1);
        if (!sprite) {
            log("sprite \"" + file + "\" cannot be opened");
            return nullptr;
        }
        sprite->position = {number(entry, "x"), number(entry, "y"), number(entry, "z")};
        if (!sprite->Play(animation.c_str(), sprite_flag::playing, 0)) {
            log("sprite \"" + file + "\" has no animation \"" + animation + "\"");
            return nullptr;
        }
        log("\"" + file + "\" \"" + animation + "\" plays" + (three_d ? " in 3D" : ""));
        return std::make_unique<sprite_item_t>(std::move(sprite), three_d, file, animation, log);
    };
}

}  // namespace

void RegisterSpriteViewKinds() {
    RegisterViewKind("sprite", sprite_kind(false));
    RegisterViewKind("sprite3d", sprite_kind(true));
}

}  // namespace graphics
