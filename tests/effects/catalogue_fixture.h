// The test bed of the skill and status effects: the effect engine over an
// empty table and a program folder holding every picture the catalogue's
// effects name, a seeded random engine, the camera the effects are seen
// from (eye (0, 10, -20) looking at the origin, 1280 x 720), a log of every
// sprite and model made and the log of the cues asked for, in order.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <cstdint>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "effect_engine_fixture.h"
#include "effects/engine/effect.h"
#include "effects/engine/effect_model.h"
#include "effects/engine/sound_cues.h"
#include "effects/engine/sprites.h"
#include "effects/engine/vertex_mgr.h"
#include "graphics/development_view.h"
#include "platform/text.h"

namespace effects_test {

// One cue as an effect asked for it.
struct cue_t {
    std::string name;
    std::int32_t percent;
    double delay;
};

// A sprite or model as its maker left it.
struct made_t {
    bool model = false;
    std::int32_t kind = 0;
    std::string texture;
    float position[3] = {0, 0, 0};
    float size[2] = {0, 0};  // a model: its x and y scale
    float rotation = 0;
    std::uint32_t color = 0;
    double duration = 0;
    double time = 0;
    std::uint8_t depth_test = 1;
    const void* position_track = nullptr;  // the interpolators, to tell tracks apart
    const void* size_track = nullptr;
    float size_target[2] = {0, 0};  // the size (a model: scale) track's first block
};

class catalogue_test_t : public effect_pictures_test_t, public effect_cue_observer_t {
protected:
    void SetUp() override {
        effect_pictures_test_t::SetUp();
        write_pictures({"cross_00", "cross_01", "circle_01", "circle_04", "circle_11", "circle_18", "circle_30",
                        "wind_00", "ball_03", "smoke", "smoke_00", "effect09"});
        seed();
        const platform::math::vector3_t eye{0, 10, -20}, target{0, 0, 0};
        graphics::SetViewCamera(eye, target, 0.1f, 200.0f);
        EffectCueObserver() = this;
    }
    void TearDown() override {
        EffectCueObserver() = nullptr;
        effect_pictures_test_t::TearDown();
    }

    void cue_requested(std::u16string_view name, std::int32_t percent, double delay) override {
        cues.push_back({platform::text::utf16_to_utf8(std::u16string(name)), percent, delay});
    }
    // The cue names in order.
    std::vector<std::string> cue_names() const {
        std::vector<std::string> out;
        for (const cue_t& c : cues) out.push_back(c.name);
        return out;
    }

    // The classes in the effect table with their clocks, in index order.
    static std::vector<std::string> table_classes() {
        std::vector<std::string> out;
        for (CEffect* e : Effects().entries)
            if (e) out.push_back(std::string(typeid(*e).name()) + " at " + std::to_string(e->time));
        return out;
    }
    // What a run has made so far: sprites and models, classes, cues.
    struct snapshot_t {
        std::vector<made_t> made;
        std::vector<std::string> classes;
        std::vector<cue_t> cues;
    };
    snapshot_t snapshot() const { return {made_log(), table_classes(), cues}; }

    // Every sprite held by the managers (kind by kind, slot order), then
    // every effect model in the table (index order).
    static std::vector<made_t> made_log() {
        std::vector<made_t> out;
        for (CVertexMgr* manager : SpriteManagers()) {
            if (!manager) continue;
            for (CBillboard* s : manager->sprites) {
                if (!s) continue;
                made_t m;
                m.kind = s->kind;
                m.texture = picture_of(s);
                for (int i = 0; i < 3; ++i) m.position[i] = s->base.position[i];
                m.size[0] = s->base.size[0];
                m.size[1] = s->base.size[1];
                m.rotation = s->base.rotation;
                m.color = s->base.color;
                m.duration = s->duration;
                m.time = s->time;
                m.depth_test = s->depth_test;
                m.position_track = reinterpret_cast<const void*>(s->position_track.interpolator);
                m.size_track = reinterpret_cast<const void*>(s->size_track.interpolator);
                m.size_target[0] = s->size_track.first[0];
                m.size_target[1] = s->size_track.first[1];
                out.push_back(m);
            }
        }
        for (CEffect* e : Effects().entries) {
            const auto* model = dynamic_cast<const CEffectModel*>(e);
            if (!model) continue;
            made_t m;
            m.model = true;
            m.kind = model->kind;
            m.texture = picture_of(model->texture);
            for (int i = 0; i < 3; ++i) m.position[i] = model->base.position[i];
            m.size[0] = model->base.scale[0];
            m.size[1] = model->base.scale[1];
            m.rotation = model->base.rotation;
            m.color = model->base.bottom_color;
            m.duration = model->duration;
            m.time = model->time;
            m.depth_test = model->depth_test;
            m.size_track = reinterpret_cast<const void*>(model->scale_track.interpolator);
            m.size_target[0] = model->scale_track.first[0];
            m.size_target[1] = model->scale_track.first[1];
            out.push_back(m);
        }
        return out;
    }
    // How many of the log's sprites (not models) show the picture.
    static std::size_t count_sprites(const std::vector<made_t>& log, std::string_view texture) {
        std::size_t n = 0;
        for (const made_t& m : log) n += !m.model && m.texture == texture;
        return n;
    }
    static std::size_t count_models(const std::vector<made_t>& log) {
        std::size_t n = 0;
        for (const made_t& m : log) n += m.model;
        return n;
    }

    // One step of the table's update pass (an effect's first update after
    // registration runs with 0).
    static void step(double dt) { (void)RunEffectUpdates(dt); }
    static bool in_table(const CEffect* effect) {
        for (const CEffect* e : Effects().entries)
            if (e == effect) return true;
        return false;
    }
    // The table and every kind count empty.
    static bool table_empty() {
        for (std::int32_t n : Effects().kind_counts)
            if (n != 0) return false;
        for (const CEffect* e : Effects().entries)
            if (e) return false;
        return true;
    }

    // A request of the id at the position with all three scales `scale`.
    static EffectRequest request_at(std::int32_t id, const float* position, float scale) {
        EffectRequest r;
        r.id = id;
        for (int i = 0; i < 3; ++i) r.position[i] = position[i];
        r.scale[0] = r.scale[1] = r.scale[2] = scale;
        return r;
    }

    std::vector<cue_t> cues;
};

// One line of what a sprite or model is, for a failure's message.
inline std::string describe_made(const made_t& m) {
    std::ostringstream out;
    out << (m.model ? "model" : "sprite") << " \"" << m.texture << "\" kind " << m.kind << " colour " << std::hex
        << m.color << std::dec << " at (" << m.position[0] << ", " << m.position[1] << ", " << m.position[2]
        << ") size " << m.size[0] << " x " << m.size[1] << " to " << m.size_target[0] << " x " << m.size_target[1]
        << " rotation " << m.rotation << " duration " << m.duration << " time " << m.time << " depth "
        << int(m.depth_test);
    return out.str();
}

// Two logs of what was made (made_log) agree entry by entry: the same kind,
// picture, colour, depth test and tracks, and floats within a relative
// `tolerance`. The first entry that differs is shown both ways.
inline void expect_same_made(const std::vector<made_t>& got, const std::vector<made_t>& want,
                             float tolerance = 1e-5f) {
    const auto near = [tolerance](float x, float y) {
        return std::fabs(x - y) <= tolerance * std::max(1.0f, std::fabs(y));
    };
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        const made_t& g = got[i];
        const made_t& w = want[i];
        bool same = g.model == w.model && g.kind == w.kind && g.texture == w.texture && g.color == w.color &&
                    g.depth_test == w.depth_test && std::fabs(g.duration - w.duration) <= 1e-9 &&
                    std::fabs(g.time - w.time) <= 1e-9 && g.position_track == w.position_track &&
                    g.size_track == w.size_track && near(g.rotation, w.rotation);
        for (int k = 0; k < 3; ++k) same = same && near(g.position[k], w.position[k]);
        for (int k = 0; k < 2; ++k) same = same && near(g.size[k], w.size[k]) && near(g.size_target[k], w.size_target[k]);
        if (!same) {
            ADD_FAILURE() << "made " << i << ":\n  got  " << describe_made(g) << "\n  want " << describe_made(w);
            return;
        }
    }
}

// A unit box standing on the origin, a figure mesh for the effects that
// load one ("mesh/effect/<name>.x" in the program folder).
inline constexpr const char* figure_x_file = R"(xof 0303txt 0032
Frame Box {
 FrameTransformMatrix { 1.0,0.0,0.0,0.0, 0.0,1.0,0.0,0.0, 0.0,0.0,1.0,0.0, 0.0,0.0,0.0,1.0;; }
 Mesh BoxMesh {
  4;
  -1.0;0.0;0.0;, 1.0;0.0;0.0;, 1.0;2.0;0.0;, -1.0;2.0;0.0;;
  2;
  3;0,2,1;, 3;0,3,2;;
  MeshMaterialList { 1; 2; 0,0;
   Material { 1.0;1.0;1.0;1.0;; 1.0; 0.0;0.0;0.0;; 0.0;0.0;0.0;; }
  }
 }
}
)";

}  // namespace effects_test
