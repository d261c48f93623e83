/*
 * Tests a ray against a box by narrowing an interval of ray parameters, and against a triangle by
 * solving for the distance and barycentric weights together.
 */
#include <algorithm>
#include <cmath>

#include "platform/math.h"

namespace platform::math {

bool box_bound_probe(const vector3_t& box_min, const vector3_t& box_max, const vector3_t& origin,
                     const vector3_t& direction) {
    // Slabs: the ray's parameter interval inside each pair of planes,
    // narrowed axis by axis from [0, ∞).
    const float lo[3] = {box_min.x, box_min.y, box_min.z}, hi[3] = {box_max.x, box_max.y, box_max.z};
    const float o[3] = {origin.x, origin.y, origin.z}, d[3] = {direction.x, direction.y, direction.z};
    float enter = 0, leave = INFINITY;
    for (int axis = 0; axis < 3; ++axis) {
        // Dividing by zero could give NaN for an origin on a face, so a parallel ray only needs
        // its origin between the planes.
        if (d[axis] == 0) {
            if (o[axis] < lo[axis] || o[axis] > hi[axis]) return false;
            continue;
        }
        float t0 = (lo[axis] - o[axis]) / d[axis], t1 = (hi[axis] - o[axis]) / d[axis];
        // A negative direction reaches the high plane first.
        if (t0 > t1) std::swap(t0, t1);
        enter = std::max(enter, t0);
        leave = std::min(leave, t1);
        if (enter > leave) return false;
    }
    return true;
}

vector3_t barycentric(const vector3_t& a, const vector3_t& b, const vector3_t& c, float f, float g) {
    return a + (b - a) * f + (c - a) * g;
}

bool intersect_triangle(const vector3_t& a, const vector3_t& b, const vector3_t& c, const vector3_t& origin,
                        const vector3_t& direction, float& t, float& u, float& v) {
    const vector3_t e1 = b - a, e2 = c - a;
    const vector3_t p = cross(direction, e2);
    const float det = dot(e1, p);
    if (det == 0 || !std::isfinite(det)) return false;  // parallel to the plane, or no triangle
    // The sign of det is kept, so triangles seen from either side give the same u and v ranges.
    const float inv = 1.0f / det;
    const vector3_t s = origin - a;
    const float uu = dot(s, p) * inv;
    if (uu < 0 || uu > 1) return false;
    const vector3_t q = cross(s, e1);
    const float vv = dot(direction, q) * inv;
    if (vv < 0 || uu + vv > 1) return false;
    const float tt = dot(e2, q) * inv;
    if (tt < 0) return false;
    // Outputs are written only after the last test, so a miss leaves them untouched.
    t = tt;
    u = uu;
    v = vv;
    return true;
}

}  // namespace platform::math
