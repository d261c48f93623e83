/*
 * Computes rotations between directions, picking rays, triangle and line tests and plane angles,
 * and reads mesh buffers for bounding boxes and vertex lists. RotateTowardDirection chains two
 * results of AxisAngleBetween, and both angle functions go through one wrapping helper. The box
 * functions read vertices through a guard that holds the buffer lock, so its result must be
 * checked before a position is read. No state is kept between calls; results go to the caller's
 * outputs.
 */
#include "graphics/geometry_helpers.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <set>
#include <utility>

#include "app/d3d_application.h"
#include "graphics/d3d_object.h"

namespace graphics {

namespace math = platform::math;

namespace {

// Vectors shorter than this count as zero. For the cross product of unit vectors the length is the
// sine of their angle, so it means about a millionth of a radian.
constexpr float near_zero = 1e-6f;
// π and 2π as the floats the callers were written against, widened where
// the step is in double precision.
constexpr float pi_f = 3.1415927f;
constexpr double pi_d = 3.1415927410125732;
// About 1.7e-7 above the true 2π, so wrapped angles stay below this value.
constexpr double two_pi_d = 6.2831854820251465;

// Into [0, 2π). A value in (-2π, 0) takes one addition of 2π, as the
// callers expect; anything further below is first brought into that range
// by an exact fmod, so that a huge or infinite angle cannot keep the
// addition loop from ever ending.
double geometry_helpers_wrap_angle(double a) {
    // For -7 this leaves -0.717, and one addition then gives 5.566. An infinite angle becomes NaN,
    // for which the loop test is false, so NaN is returned.
    if (a < -two_pi_d) a = std::fmod(a, two_pi_d);
    while (a < 0) a += two_pi_d;
    // Also needed after the addition: a tiny negative such as -1e-20 rounds to exactly 2π there,
    // and this turns it into 0.
    return std::fmod(a, two_pi_d);
}

// A coordinate of a list point against the searched one, in double.
bool coordinate_matches(float list_value, float searched) {
    const double a = list_value, p = searched;
    // Equal infinities match only through this test, since the subtraction below would give NaN.
    if (a == p) return true;
    // The tolerance comes from the list's value alone, so swapping the arguments can change the
    // answer. A list value of 500 accepts 499.5 to 500.5; a list value of 0.2 gets the minimum of
    // 0.001.
    const double tol = std::max(std::fabs(a * 0.001), 0.001);
    return a - tol <= p && p <= a + tol;
}

bool point_matches(const float3& list_point, const float3& point) {
    return coordinate_matches(list_point.x, point.x) && coordinate_matches(list_point.y, point.y) &&
           coordinate_matches(list_point.z, point.z);
}

}  // namespace

// Both vectors must have unit length, as the arcsine of anything above 1 is NaN. The axis is
// written before a and b are read for the last time, so it must not be the same object as either.
float3* AxisAngleBetween(float3* axis, float* angle, const float3& a, const float3& b) {
    *axis = math::cross(a, b);
    const float len = math::length(*axis);
    if (len >= near_zero) {
        *angle = std::asin(len);
    } else {
        *axis = {a.z, 0, -a.x};
        // For a along y the first fallback is zero as well; (0, 1, 0) then gives (-1, 0, 0). The
        // choice of axis matters for opposite vectors, where the angle becomes π.
        if (math::length(*axis) < near_zero) *axis = {-a.y, a.x, 0};
        *angle = 0;
    }
    // The arcsine stops at π/2, so the sign of the dot product picks the other half. At 120
    // degrees the length is 0.866, the arcsine 1.047 and the result 2.094.
    if (math::dot(a, b) < 0) *angle = pi_f - *angle;
    return axis;
}

math::matrix_t* RotateTowardDirection(math::matrix_t* out, const float3& direction_from, const float3& up_from,
                                      const float3& direction_to, const float3& up_to) {
    float3 axis;
    float angle = 0;
    AxisAngleBetween(&axis, &angle, direction_from, direction_to);
    const math::matrix_t first = math::rotation_axis(axis, angle);
    const float3 up_turned = math::transform_normal(up_from, first);
    // When both up vectors are perpendicular to their directions and their cross product is not
    // zero, this axis lies along direction_to, so the second turn leaves the direction where the
    // first one put it. With row vectors the first rotation stands on the left of the product.
    AxisAngleBetween(&axis, &angle, up_turned, up_to);
    *out = math::multiply(first, math::rotation_axis(axis, angle));
    return out;
}

float3* PerpendicularUnit(float3* out, const float3& axis, const float3& v) {
    // Removes the part of v along the axis: for axis (0, 1, 0), (3, 4, 0) leaves (3, 0, 0), which
    // scales to (1, 0, 0). This holds only for a unit axis.
    float3 p = v - axis * math::dot(v, axis);
    if (math::length(p) < near_zero) {
        // The factor axis.y is the dot product of (0, 1, 0) with the axis. A unit axis cannot be
        // parallel to both y and z, so one of the fallbacks has a length to divide by.
        p = float3{0, 1, 0} - axis * axis.y;
        if (math::length(p) < near_zero) p = float3{0, 0, 1} - axis * axis.z;
    }
    *out = p * (1.0f / math::length(p));
    return out;
}

std::int32_t PickRay(float3* origin, float3* direction, std::int32_t x, std::int32_t y,
                     const platform::gpu::rect_t* rectangle) {
    const shell::D3DApplication* owner = shell::GetD3DApplication();
    if (!owner) return 0;
    const std::int32_t w = std::int32_t(owner->present_parameters.back_buffer_width);
    const std::int32_t h = std::int32_t(owner->present_parameters.back_buffer_height);
    const platform::gpu::rect_t r = rectangle ? *rectangle : platform::gpu::rect_t{0, 0, w, h};
    // Comes back to the rectangle's own width, apart from rounding: 1280 * (640 / 1280) = 640.
    const std::int32_t width = std::int32_t(double(w) * (double(r.right - r.left) / double(w)));
    const std::int32_t height = std::int32_t(double(h) * (double(r.bottom - r.top) / double(h)));
    // Maps the pixel to -1..1 and divides by the projection's scale, giving the view-space offset
    // at depth 1. Pixel 960 of 1280 gives 0.5 before the division. The y value is negated because
    // pixel rows count downwards.
    const float px = (2.0f * float(x) / float(width) - 1.0f) / owner->projection.m[0][0];
    const float py = -(2.0f * float(y) / float(height) - 1.0f) / owner->projection.m[1][1];
    // A singular world × view leaves the zero matrix: a zero ray, never
    // stale values.
    math::matrix_t inv;
    (void)math::inverse(math::multiply(owner->world, owner->view), inv);
    // In the inverse, rows 0 to 2 are the view's right, up and forward axes and row 3 is the eye.
    // The direction adds forward once, matching the depth of 1 used for px and py.
    const auto& m = inv.m;
    *direction = float3{m[0][0], m[0][1], m[0][2]} * px + float3{m[1][0], m[1][1], m[1][2]} * py +
                 float3{m[2][0], m[2][1], m[2][2]};
    *origin = {m[3][0], m[3][1], m[3][2]};
    return 1;
}

bool PointInTriangleXZ(const float3& p, const float3& a, const float3& b, const float3& c) {
    const float3 eb = b - a, ec = c - a, ep = p - a;
    // Solves p - a = u(b - a) + v(c - a) in x and z. With a (0, 0), b (4, 0), c (0, 4) and p (1,
    // 1), den is 16 and u = v = 0.25. Either winding works, as the sign of den cancels out. When
    // den is 0, u and v are infinite or NaN and the test fails.
    const float den = eb.x * ec.z - ec.x * eb.z;
    const float u = (ep.x * ec.z - ec.x * ep.z) / den;
    const float v = (ep.x * eb.z - eb.x * ep.z) / -den;
    return u >= 0 && v >= 0 && u + v <= 1.0f;
}

std::int32_t ClosestPointsOfLines(float* t, float* s, const float3& p0, const float3& p1, const float3& q0,
                                  const float3& q1, float3* on_p, float3* on_q) {
    const float3 d1 = p1 - p0, d2 = q1 - q0, r = p0 - q0;
    const float a = math::dot(d1, d1), b = math::dot(d1, d2), c = math::dot(d1, r), e = math::dot(d2, d2),
                f = math::dot(d2, r);
    // Equals the squared lengths times the squared sine of the angle between the lines, so it
    // vanishes for parallel lines. FLT_MIN stops little more than an exact zero: nearly parallel
    // lines still take the first branch and can give very large parameters.
    const float den = a * e - b * b;
    std::int32_t result = 1;
    if (std::fabs(den) > FLT_MIN) {
        *s = (a * f - b * c) / den;
        *t = (b * f - c * e) / den;
    } else {
        *s = f / e;
        *t = c / a;
        result = 0;
    }
    *on_p = p0 + d1 * *t;
    *on_q = q0 + d2 * *s;
    return result;
}

// atan2 gives -π to π, so the negative half is moved up: straight along -z, -1.571 becomes 4.712.
double AngleXZ(const float3& v) { return geometry_helpers_wrap_angle(double(std::atan2(v.z, v.x))); }

double AngleDistance(double a, double b) {
    const double wa = geometry_helpers_wrap_angle(a);
    double wb = geometry_helpers_wrap_angle(b);
    // Keeps the difference non-negative: 6.0 and 0.5 give 6.783 - 6.0 = 0.783. The other way round
    // the difference is 5.5, which the last line folds to the same 0.783.
    if (wa > wb) wb += two_pi_d;
    const double d = wb - wa;
    return d > pi_d ? two_pi_d - d : d;
}

std::int32_t FindTouchingSegment(std::vector<std::vector<float3>>& lists, const float3& point) {
    for (std::size_t i = lists.size(); i-- > 0;) {
        const std::vector<float3>& list = lists[i];
        if (list.size() != 2) continue;
        for (std::int32_t k = 0; k < 2; ++k) {
            if (!point_matches(list[std::size_t(k)], point)) continue;
            // The match ends up at lists.back(), and the list that was there takes slot i. The
            // reference list still names slot i, so it must not be used after the swap.
            std::swap(lists[i], lists.back());
            return k;
        }
    }
    return -1;
}

namespace gpu = platform::gpu;

namespace {

// The vertex buffer locked read-only for the life of the guard.
struct vertex_read_t {
    platform::mesh::mesh_t& mesh;
    const std::uint8_t* bytes = nullptr;
    // Must be checked before position() is called, since a failed lock gives no bytes to read.
    gpu::result_t result;
    explicit vertex_read_t(platform::mesh::mesh_t& m) : mesh(m) {
        void* data = nullptr;
        result = mesh.lock_vertex_buffer(gpu::lock::readonly, data);
        bytes = static_cast<const std::uint8_t*>(data);
    }
    ~vertex_read_t() {
        // Only a lock that succeeded is undone.
        if (!gpu::failed(result)) (void)mesh.unlock_vertex_buffer();
    }
    float3 position(std::uint32_t vertex) const {
        float3 p;
        // Vertices lie vertex_size() bytes apart, so with a stride of 32 vertex 3 starts at byte
        // 96. The copy avoids relying on the alignment of that address.
        std::memcpy(&p, bytes + std::size_t(vertex) * mesh.vertex_size(), sizeof p);
        return p;
    }
};

// Starting from an inverted box, the first point sets both corners. With this argument order a NaN
// coordinate fails the comparison and leaves the box as it was.
void widen(float3& minimum, float3& maximum, const float3& p) {
    minimum = {std::min(minimum.x, p.x), std::min(minimum.y, p.y), std::min(minimum.z, p.z)};
    maximum = {std::max(maximum.x, p.x), std::max(maximum.y, p.y), std::max(maximum.z, p.z)};
}

}  // namespace

gpu::result_t MeshBoundingBox(platform::mesh::mesh_t& mesh, float3* minimum, float3* maximum,
                              const platform::math::matrix_t* transform) {
    const vertex_read_t read(mesh);
    if (gpu::failed(read.result)) return read.result;
    // Collected in locals, so the caller's outputs stay untouched when the lock fails.
    float3 low{FLT_MAX, FLT_MAX, FLT_MAX}, high{-FLT_MAX, -FLT_MAX, -FLT_MAX};
    for (std::uint32_t v = 0; v < mesh.vertex_count(); ++v)
        widen(low, high, transform ? platform::math::transform_coord(read.position(v), *transform) : read.position(v));
    *minimum = low;
    *maximum = high;
    return read.result;
}

gpu::result_t VertexListBoundingBox(D3DObjMeshContainer* container, const std::vector<std::uint16_t>& list,
                                    float3* minimum, float3* maximum) {
    *minimum = {FLT_MAX, FLT_MAX, FLT_MAX};
    *maximum = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    if (!container || !container->mesh) return gpu::e_invalidarg;
    const vertex_read_t read(*container->mesh);
    if (gpu::failed(read.result)) return read.result;
    for (std::uint16_t v : list) {
        // Stops at the first bad index; the box then covers the vertices listed before it, and the
        // guard still unlocks the buffer.
        if (v >= container->mesh->vertex_count()) return gpu::e_invalidarg;
        widen(*minimum, *maximum, read.position(v));
    }
    return read.result;
}

gpu::result_t SubsetVertexIndices(D3DObjMeshContainer* container, std::uint32_t attribute,
                                  std::vector<std::uint16_t>& list) {
    list.clear();
    if (!container || !container->mesh) return gpu::e_invalidarg;
    platform::mesh::mesh_t& mesh = *container->mesh;
    // A skinned container keeps the table it read at creation; others read
    // their mesh's.
    std::vector<platform::mesh::attribute_range_t> table = container->attribute_table;
    if (table.empty()) {
        // The first call, with a null table, asks only for the number of ranges; the second fills
        // the table.
        std::uint32_t count = 0;
        if (gpu::failed(mesh.attribute_table(nullptr, &count))) return gpu::e_fail;
        table.resize(count);
        if (count && gpu::failed(mesh.attribute_table(table.data(), &count))) return gpu::e_fail;
    }
    void* data = nullptr;
    const gpu::result_t hr = mesh.lock_index_buffer(gpu::lock::readonly, data);
    if (gpu::failed(hr)) return hr;
    const bool wide = (mesh.options() & platform::mesh::mesh_option::bits32) != 0;
    // The set drops vertices shared between faces and keeps the rest ascending.
    std::set<std::uint16_t> found;
    for (const platform::mesh::attribute_range_t& range : table) {
        if (range.attrib_id != attribute) continue;
        // Added in 64 bits so the sum cannot wrap, then limited to the mesh's faces. Start 10 with
        // count 5 in a mesh of 12 faces ends at 12 and reads indices 30 to 35; a range starting
        // past the end reads none.
        const std::uint64_t end = std::min<std::uint64_t>(std::uint64_t(range.face_start) + range.face_count,
                                                          mesh.face_count());
        for (std::uint64_t i = std::uint64_t(range.face_start) * 3; i < end * 3; ++i)
            found.insert(wide ? std::uint16_t(static_cast<const std::uint32_t*>(data)[i])
                              : static_cast<const std::uint16_t*>(data)[i]);
    }
    (void)mesh.unlock_index_buffer();
    // An attribute that no range carries gives an empty list and still reports success.
    list.assign(found.begin(), found.end());
    return hr;
}

}  // namespace graphics
