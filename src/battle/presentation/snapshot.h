// Puppet snapshots: a frozen picture of a sprite puppet as it looked at one
// moment, drawn by itself in the 3D scene after the puppet has moved on. The
// after-images of fast movement (after_images.h) are made of them.
//
// A snapshot copies the puppet's sprite object (sharing its file data) with
// its animation stopped, and keeps the place, scale and mirroring of its
// moment. It fades through opacity factors that it holds only weakly, like a
// live puppet: a factor acts while its maker keeps it. It is in no container
// when made; its owner attaches `draw_node` to the current render container.
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "battle/presentation/puppet_parts.h"
#include "battle/presentation/sprite_pass.h"
#include "olib/layer_3d.h"
#include "olib/pre_shared.h"
#include "olib/update_v2.h"

namespace orvik::puppet {

class implement_t;

class snapshot_t : public virtual virtual_t, public noncopyable, public pre_shared::enable_pre_shared_from_this<snapshot_t> {
public:
    // The snapshot's render node, for its owner to attach; empty once the
    // snapshot has gone.
    virtual std::weak_ptr<render::node_t> draw_node() = 0;
    // Appends every factor, in order (expired ones too: they drop out at the
    // next product).
    virtual void attach_opacities(const std::vector<std::weak_ptr<double>>& factors) = 0;
    // Appends the factor when it refers to one.
    virtual void attach_opacity(const std::weak_ptr<double>& factor) = 0;
    // A new factor of that value, held weakly here; the caller keeps it.
    virtual std::shared_ptr<double> make_opacity(double value) = 0;
    // The product of the live factors, 1.0 with none; expired ones go.
    virtual double opacity_product() = 0;
    // The live factors; expired ones go.
    virtual std::vector<std::shared_ptr<double>> live_opacities() = 0;
};

class snapshot_ex final : public snapshot_t, public render::node_t {
public:
    // A frozen copy of the part's sprite (none when the part has no sprite
    // object, for instance a model part), placed and scaled as the live
    // puppet was last laid out, coloured `tint` (ARGB).
    snapshot_ex(const std::shared_ptr<snapshot_ex>& self, const implement_t& live, holder_t& part,
                std::uint32_t tint);
    ~snapshot_ex() override;

    std::weak_ptr<render::node_t> draw_node() override;
    void attach_opacities(const std::vector<std::weak_ptr<double>>& factors) override;
    void attach_opacity(const std::weak_ptr<double>& factor) override;
    std::shared_ptr<double> make_opacity(double value) override;
    double opacity_product() override;
    std::vector<std::shared_ptr<double>> live_opacities() override;

    // Before each draw: the alpha from the tint and the factors, the copy's
    // place, scale and colour, and the depth on screen as the sort value.
    void prepare(const render::render_state_t& state) override;
    // One field pass: the plain drawing of the frozen copy, while the alpha
    // is not 0.
    void render(const render::render_state_t& state) override;

    graphics::ISprite* sprite() const noexcept { return sprite_.get(); }
    std::uint32_t tint() const noexcept { return tint_; }
    const math_vector3_t& place() const noexcept { return place_; }
    const float* scale() const noexcept { return scale_; }
    bool mirrored() const noexcept { return mirrored_; }
    // The alpha of the last draw, 0 to 255.
    std::int32_t alpha() const noexcept { return alpha_; }
    // The projected depth; 1.0 until first computed.
    float depth() const noexcept { return sort_value(); }

private:
    std::shared_ptr<graphics::ISprite> sprite_;
    std::vector<std::weak_ptr<double>> factors_;
    std::uint32_t tint_;
    math_vector3_t place_{0, 0, 0};
    float scale_[2] = {1, 1};
    bool mirrored_ = false;
    std::int32_t alpha_ = 0;
    // The field-pass drawing's own placement of the copy, kept between
    // frames.
    placement_cache_t cache_;
};

}  // namespace orvik::puppet
