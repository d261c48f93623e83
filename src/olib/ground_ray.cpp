/*
 * Keeps a list of weakly held collision holders, newest last, and casts each ray against the last
 * one still alive.
 */
#include "olib/ground_ray.h"

#include <vector>

namespace orvik::core {

namespace {

std::vector<std::weak_ptr<const ground_source_i>>& ground_sources() {
    static std::vector<std::weak_ptr<const ground_source_i>> list;
    return list;
}

}  // namespace

void register_ground_source(const std::weak_ptr<const ground_source_i>& source) {
    auto& list = ground_sources();
    std::erase_if(list, [](const auto& entry) { return entry.expired(); });
    list.push_back(source);
}

ground_hit_t ground_ray(const graphic::vector3_t& origin, const graphic::vector3_t& direction) {
    auto& list = ground_sources();
    // The locked pointer keeps the holder alive during the cast; expired entries at the back are
    // popped, so an older live holder takes over.
    std::shared_ptr<const ground_source_i> source;
    while (!list.empty() && !(source = list.back().lock())) list.pop_back();
    ground_hit_t result;
    if (source) result.hit = source->ray_triangle(origin, direction, result.triangle);
    return result;
}

graphic::vector3_t spherical_offset(float yaw, float pitch, float distance) {
    // The left matrix acts first, so swapping the factors would change the result.
    return platform::math::transform_normal({0, 0, distance},
                                            platform::math::rotation_x(pitch) * platform::math::rotation_y(yaw));
}

}  // namespace orvik::core
