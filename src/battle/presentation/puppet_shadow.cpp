#include "battle/presentation/puppet_shadow.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>

#include "files/file_names.h"
#include "olib/layer_3d.h"
#include "olib/log_stream.h"
#include "olib/update_v2.h"
#include "platform/math.h"

namespace orvik::puppet {

namespace {

// The picture of the puppet shadows, in the data's picture folder.
constexpr std::int32_t picture_file_row = 17;
constexpr const char16_t* shadow_picture = u"battle\\shadow";

std::weak_ptr<Collision::shadow_t>& projector_reference() {
    static std::weak_ptr<Collision::shadow_t> reference;
    return reference;
}

bool usable(const Collision::shadow_t& projector, const std::shared_ptr<Collision::collision_t>& ground) {
    return projector.texture && projector.texture->texture && projector.collision.lock() == ground;
}

}  // namespace

std::shared_ptr<Collision::shadow_t> shared_shadow_projector(const std::shared_ptr<Collision::collision_t>& ground) {
    std::weak_ptr<Collision::shadow_t>& reference = projector_reference();
    if (std::shared_ptr<Collision::shadow_t> live = reference.lock(); live && usable(*live, ground)) return live;
    // The projector joins the current shadow list as it is made; a projector
    // on no list is never drawn, so say so.
    if (!core::current_shadow_list())
        LOG::write_line(UpdateV2::source_path, UpdateV2::line_published_not_found, LOG::level_t::error,
                        std::u16string_view(u"Container not found."));
    const char16_t* path = CreateFileName(DataFileNames, picture_file_row, shadow_picture);
    auto made = pre_shared::make_shared<Collision::shadow_t>(path ? path : u"", ground);
    reference = made;
    return made;
}

implement_t::shadow_t::shadow_t(const std::shared_ptr<shadow_t>&, const math_vector3_t& offset,
                                std::unique_ptr<locaters_t> attach, float strength,
                                const std::shared_ptr<Collision::collision_t>& ground, float size)
    : projector_(shared_shadow_projector(ground)),
      attach_(std::move(attach)),
      strength_(strength),
      centre_{std::nanf(""), std::nanf(""), std::nanf("")},
      offset_(offset),
      has_offset_(offset.x != 0.0f || offset.y != 0.0f || offset.z != 0.0f),
      last_scale_(std::nanf("")),
      size_(size),
      // Any generation but the projector's current one, so the first
      // update queues.
      last_generation_(static_cast<std::int32_t>(static_cast<std::uint32_t>(projector_->frame_counter) - 1u)) {
    if (attach_ && attach_->empty()) attach_.reset();
}

implement_t::shadow_t::~shadow_t() {
    // The projector keeps plain pointers to the polygons until its next
    // drawing; a shadow gone before that must not be drawn from freed memory.
    std::erase_if(projector_->requests,
                  [this](const Collision::shadow_t::request_t& request) { return request.body == &polygon_; });
}

void implement_t::shadow_t::recolour() {
    const float product = static_cast<float>(alpha_input_) * alpha_factor_;
    // Not a number (a broken strength or scale) counts as nothing.
    std::int32_t a = 0;
    if (product >= static_cast<float>(std::numeric_limits<std::int32_t>::max()))
        a = std::numeric_limits<std::int32_t>::max();
    else if (product > 0.0f)
        a = static_cast<std::int32_t>(product);
    // Deliberate: 255 itself already takes two passes of 127.
    passes_ = a / 255 + 1;
    colour_ = static_cast<std::uint32_t>(a / passes_) << 24 | 0x00FFFFFFu;
}

void implement_t::shadow_t::take_alpha(std::int32_t alpha) {
    alpha_input_ = alpha;
    recolour();
}

math_vector3_t implement_t::shadow_t::attached_centre(const math_vector3_t& position) {
    math_vector3_t c = position;
    const locaters_t& points = *attach_;
    if (points.size() == 1) {
        c = *points[0]->position();
    } else if (points.size() == 2) {
        const math_vector3_t a = *points[0]->position();
        const math_vector3_t b = *points[1]->position();
        c.x = (a.x + b.x) * 0.5f;
        c.z = (a.z + b.z) * 0.5f;
    } else {
        std::vector<math_vector3_t> at;
        at.reserve(points.size());
        for (const auto& point : points) at.push_back(*point->position());
        if (const auto sphere = platform::math::bounding_sphere(std::span<const math_vector3_t>(at)))
            c = sphere->centre;
    }
    // Attach points deep in the ground would find no floor under them.
    c.y = std::max(position.y, lowest_attached_centre);
    return c;
}

void implement_t::shadow_t::update(const math_vector3_t& position, float scale) {
    // 1, 2. The centre.
    math_vector3_t c = attach_ ? attached_centre(position) : position;
    if (has_offset_) {
        c.x += offset_.x;
        c.z += offset_.z;
    }
    // 3.
    const bool moved = !(c == centre_);
    if (moved) centre_ = c;
    // 4. The alpha factor grows with the cube root of the size, up to a cap.
    const bool rescaled = scale != last_scale_;
    if (rescaled) {
        last_scale_ = scale;
        const float growth = std::min(std::cbrt(scale * size_), largest_growth);
        alpha_factor_ = growth * strength_ / 100.0f;
        recolour();
    }
    // 5. The polygon on the ground under the centre; where there is no
    // ground it stays off every face and draws nothing.
    if (moved || rescaled) {
        polygon_ = graphics::CollisionBody(centre_, polygon_radius, polygon_height);
        projector_->place(polygon_, centre_, polygon_radius);
    }
    // 6. Once per generation of the projector; an alpha above 255 is reached
    // by drawing the polygon several times.
    if ((colour_ >> 24) > faint_alpha && projector_->frame_counter != last_generation_) {
        last_generation_ = projector_->frame_counter;
        for (std::int32_t i = 0; i < passes_; ++i) projector_->requests.push_back({&polygon_, colour_});
    }
}

void implement_t::make_shadow(implement_t& live, const math_vector3_t& offset,
                              const std::shared_ptr<Collision::collision_t>& ground, float size, float strength) {
    if (!(size > 0.0f) || !ground || !ground->mesh) {
        live.shadow_.reset();
        return;
    }
    auto attach = std::make_unique<shadow_t::locaters_t>();
    if (live.record_ && live.part_) {
        const auto& names = live.record_->attach_names;
        const std::weak_ptr<void> owner = live.UpdateV2::node_t::shared_from_this_as<implement_t>();
        for (const std::int32_t index : live.record_->shadow_attach) {
            if (index < 0 || static_cast<std::size_t>(index) >= names.size()) continue;
            if (auto point = live.part_->find_locater(owner, names[static_cast<std::size_t>(index)].view()))
                attach->push_back(std::move(point));
        }
    }
    live.shadow_ = pre_shared::make_shared<shadow_t>(offset, std::move(attach), strength, ground, size);
}

}  // namespace orvik::puppet
