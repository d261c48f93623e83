/*
 * Lets the development view show single widgets described by JSON entries. Registration hands the
 * view one maker per kind; a maker checks its entry, logs what the kind needs and returns null
 * when something is wrong, and otherwise wraps a new widget in a view item. The item owns the
 * widget and draws it through a 2D container of its own each frame, then logs the outcome once,
 * after the first draw. A polyline also joins the render container of the current field, so it
 * depends on the order of the entries.
 */
#include "ui/widget/widget_view.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "graphics/development_view.h"
#include "olib/draw_state.h"
#include "olib/graphics_services.h"
#include "olib/pre_shared.h"
#include "olib/scene_core.h"
#include "ui/widget/balloon_box.h"
#include "ui/widget/line.h"
#include "ui/widget/solid_box.h"

namespace ui {

namespace {

using orvik::widget::rect_t;

// Coordinates are cut toward zero for the log, so 12.9 reads as 12 and -0.5 as 0. The cast to long
// stays in range because read_floats bounds each value.
std::string describe(const rect_t& r) {
    const auto n = [](float v) { return std::to_string(static_cast<long>(v)); };
    return "(" + n(r.left) + ", " + n(r.top) + ", " + n(r.right) + ", " + n(r.bottom) + ")";
}

// A running count, of use only as a difference between two readings; without a device both
// readings are 0 and the widget is reported as not drawn.
std::uint64_t device_draws() {
    platform::gpu::device_t* device = orvik::graphic::Device();
    return device ? device->stats().draw_calls : 0;
}

// One widget, prepared and drawn at the root of the 2D pass each frame. The
// first frame says in the log what the drawing did.
template <typename W>
class widget_item_t final : public graphics::view_item_t {
public:
    widget_item_t(std::shared_ptr<W> widget, std::string what, graphics::view_log_t log)
        : widget_(std::move(widget)), what_(std::move(what)), log_(std::move(log)) {
        // The container holds its nodes weakly, so widget_ is what keeps the widget alive between
        // frames.
        container_->insert(*widget_);
    }

    void update(double) override {}
    // Drawn as a scene draws its 2D container.
    void draw() override {
        // Read directly before the container is drawn, so that the difference taken below covers
        // this widget's draw calls and not those of items drawn earlier in the frame.
        const std::uint64_t before = device_draws();
        orvik::core::draw_2d_container(*container_);
        if (logged_) return;
        logged_ = true;
        log_(what_ + " " + describe(widget_->get_rect()) + outcome(device_draws() - before));
    }

private:
    std::string outcome(std::uint64_t draws) const {
        // Decided at compile time, so only the balloon box has to offer balloon(). For it, draw
        // calls alone do not count as success: the balloon must also carry its BALLOON_DRAWN flag.
        if constexpr (std::is_same_v<W, orvik::widget::balloon_box_t>) {
            const CBalloon* b = widget_->balloon();
            if (!b) return ": no balloon";
            const balloon_rect_t& r = b->rect;
            return ": balloon (" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " +
                   std::to_string(r.right) + ", " + std::to_string(r.bottom) + ")" +
                   ((b->flags & BALLOON_DRAWN) && draws > 0 ? " drawn by its owner" : " not drawn");
        } else {
            return draws > 0 ? " drawn" : " not drawn";
        }
    }

    std::shared_ptr<W> widget_;
    std::shared_ptr<orvik::draw::container_t> container_ = std::make_shared<orvik::draw::container_t>();
    std::string what_;
    graphics::view_log_t log_;
    bool logged_ = false;
};

// An array of count numbers within ±100000 (the view's file is data).
bool read_floats(const nlohmann::json& array, std::size_t count, float* out) {
    // The length must match exactly; surplus numbers are refused as well as missing ones. On a
    // later failure out may already be partly written, so callers use it only after true.
    if (!array.is_array() || array.size() != count) return false;
    for (std::size_t i = 0; i < count; ++i) {
        const auto& n = array[i];
        if (!n.is_number()) return false;
        const double d = n.get<double>();
        // Written as a negated range test so that a NaN, which fails both comparisons, is refused
        // too. The limits themselves pass.
        if (!(d >= -100000 && d <= 100000)) return false;
        out[i] = float(d);
    }
    return true;
}

bool read_rect(const nlohmann::json& entry, rect_t& out) {
    float v[4];
    // The key is looked up before the access because operator[] on a const JSON object requires
    // that it exists. A failed read leaves out unchanged.
    if (!entry.contains("rect") || !read_floats(entry["rect"], 4, v)) return false;
    out = {v[0], v[1], v[2], v[3]};
    return true;
}


std::unique_ptr<graphics::view_item_t> make_solid_box(const nlohmann::json& entry, const graphics::view_log_t& log) {
    rect_t rect;
    const auto argb = graphics::ViewEntryColor(entry, "color", 0);
    const auto alpha = graphics::ViewEntryNumber(entry, "alpha", 1.0, 0.0, 16.0);
    // The colour is read with a fallback of 0, so the separate contains test is what makes it
    // mandatory; alpha may be left out and is then 1.
    if (!read_rect(entry, rect) || !entry.contains("color") || !argb || !alpha) {
        log("a solid box needs a \"rect\" of four numbers, a \"color\" in hexadecimal AARRGGBB and an \"alpha\" from 0 to 16");
        return nullptr;
    }
    auto box = orvik::pre_shared::make_shared<orvik::widget::solid_box_t>(rect, *argb, *alpha);
    return std::make_unique<widget_item_t<orvik::widget::solid_box_t>>(std::move(box), "solid box", log);
}

std::unique_ptr<graphics::view_item_t> make_balloon_box(const nlohmann::json& entry,
                                                        const graphics::view_log_t& log) {
    rect_t rect;
    const auto alpha = graphics::ViewEntryNumber(entry, "alpha", 1.0, 0.0, 16.0);
    if (!read_rect(entry, rect) || !alpha) {
        log("a balloon box needs a \"rect\" of four numbers and an \"alpha\" from 0 to 16");
        return nullptr;
    }
    auto box = orvik::pre_shared::make_shared<orvik::widget::balloon_box_t>(rect, *alpha);
    return std::make_unique<widget_item_t<orvik::widget::balloon_box_t>>(std::move(box), "balloon box", log);
}

// A polyline over the field of the entry before it: drawn depth-tested in
// the field's 3D pass of its timing and on top in the view's 2D draw. The
// first frame says how many runs the projection kept.
class polyline_item_t final : public graphics::view_item_t {
public:
    polyline_item_t(std::shared_ptr<orvik::widget::polyline3_t> line, std::shared_ptr<orvik::render::container_t> renders,
                    graphics::view_log_t log)
        : line_(std::move(line)), renders_(std::move(renders)), log_(std::move(log)) {
        // One line sits in two containers: the field's, which its 3D pass draws, and this item's
        // own, which draw() runs for the 2D pass. Neither insertion replaces the other.
        renders_->insert(*line_);
        container_->insert(*line_);
    }

    void update(double) override {}
    void draw() override {
        orvik::core::draw_2d_container(*container_);
        if (logged_) return;
        logged_ = true;
        // Counted after the container was drawn, since the widget recomputes its derived data
        // while being prepared. The points are those given in the entry; the runs and screen
        // points are what became of them.
        std::size_t points = 0;
        for (const auto& polyline : line_->polylines) points += polyline.size();
        log_("polyline of " + std::to_string(points) + " points: " + std::to_string(line_->run_lengths().size()) +
             " runs, " + std::to_string(line_->screen_points().size()) + " screen points");
    }

private:
    std::shared_ptr<orvik::widget::polyline3_t> line_;
    std::shared_ptr<orvik::render::container_t> renders_;  // the field's, kept while the line is in it
    std::shared_ptr<orvik::draw::container_t> container_ = std::make_shared<orvik::draw::container_t>();
    graphics::view_log_t log_;
    bool logged_ = false;
};

// An empty array is accepted and yields no points. A bad point stops the reading with the earlier
// ones still in out, which the caller then discards.
bool read_points(const nlohmann::json& entry, std::vector<orvik::widget::vector3_t>& out) {
    if (!entry.contains("points") || !entry["points"].is_array()) return false;
    for (const auto& point : entry["points"]) {
        float v[3];
        if (!read_floats(point, 3, v)) return false;
        out.push_back({v[0], v[1], v[2]});
    }
    return true;
}

std::unique_ptr<graphics::view_item_t> make_polyline(const nlohmann::json& entry, const graphics::view_log_t& log) {
    std::vector<orvik::widget::vector3_t> points;
    const auto argb = graphics::ViewEntryColor(entry, "color", 0xFFFFFFFFu);
    const auto fill = graphics::ViewEntryColor(entry, "fill", 0);
    const auto alpha = graphics::ViewEntryNumber(entry, "alpha", 1.0, 0.0, 16.0);
    const auto width = graphics::ViewEntryNumber(entry, "width", 1.0, 0.0, 64.0);
    const auto value = graphics::ViewEntryNumber(entry, "value", 0.0, 0.0, 1.0);
    const auto mode = graphics::ViewEntryNumber(entry, "closing", 0.0, 0.0, 2.0);
    if (!read_points(entry, points) || !argb || !fill || !alpha || !width || !value || !mode) {
        log("a polyline needs \"points\" of three numbers each, a \"color\" and a \"fill\" in hexadecimal "
            "AARRGGBB, an \"alpha\" from 0 to 16, a \"width\" from 0 to 64, a \"value\" from 0 to 1 and a "
            "\"closing\" of 0, 1 or 2");
        return nullptr;
    }
    // Asked for only once the entry itself is valid. The shared pointer goes to the item, which
    // keeps the field's container alive as long as the line is in it.
    std::shared_ptr<orvik::render::container_t> renders = orvik::UpdateV2::current_render_container();
    if (!renders) {
        log("a polyline needs a field entry before it");
        return nullptr;
    }
    auto line = orvik::pre_shared::make_shared<orvik::widget::polyline3_t>(*argb, *alpha, float(*width));
    // The polylines, fill colour and closing mode are plain fields whose assignment advances no
    // change stamp, so they are filled in before the item inserts the line into its containers.
    line->polylines.push_back(std::move(points));
    line->fill_color = *fill;
    // The range check admits fractions, which the cast cuts off: a closing of 1.5 acts as 1.
    line->closing_mode = static_cast<std::int32_t>(*mode);
    line->set_value(float(*value));
    return std::make_unique<polyline_item_t>(std::move(line), std::move(renders), log);
}

}  // namespace

// The strings are what an entry's "kind" must say, so changing one here breaks the view files that
// use it.
void RegisterWidgetViewKinds() {
    graphics::RegisterViewKind("polyline", &make_polyline);
    graphics::RegisterViewKind("solid box", &make_solid_box);
    graphics::RegisterViewKind("balloon box", &make_balloon_box);
}

}  // namespace ui
