// The game's maths: row vectors and left-handed matrices, so a point is a
// row (x, y, z, 1) multiplied on the left and A * B applies A first;
// quaternions are (x, y, z, w). The helpers keep the semantics the game was
// written against (what a zero vector normalises to, when an inverse or a
// decomposition fails, how a viewport maps depth). Pure CPU code, safe on any
// thread; nothing allocates or throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace platform::math {

struct vector2_t {
    float x = 0, y = 0;
    bool operator==(const vector2_t&) const = default;
};

struct vector3_t {
    float x = 0, y = 0, z = 0;
    bool operator==(const vector3_t&) const = default;
};

struct vector4_t {
    float x = 0, y = 0, z = 0, w = 0;
    bool operator==(const vector4_t&) const = default;
};

// (x, y, z) is sin(angle / 2) times the axis, w is cos(angle / 2).
struct quaternion_t {
    float x = 0, y = 0, z = 0, w = 1;
    bool operator==(const quaternion_t&) const = default;
};

// a x + b y + c z + d = 0.
struct plane_t {
    float a = 0, b = 0, c = 0, d = 0;
    bool operator==(const plane_t&) const = default;
};

// m[row][column]; zero when made.
struct alignas(16) matrix_t {
    float m[4][4] = {};
    static matrix_t identity() {
        matrix_t r;
        r.m[0][0] = r.m[1][1] = r.m[2][2] = r.m[3][3] = 1;
        return r;
    }
    bool operator==(const matrix_t&) const = default;
};

// The rectangle of the render target a projection maps into, with its depth
// range.
struct viewport_t {
    std::uint32_t x = 0, y = 0, width = 0, height = 0;
    float min_z = 0, max_z = 1;
    bool operator==(const viewport_t&) const = default;
};

inline vector2_t operator+(vector2_t a, vector2_t b) { return {a.x + b.x, a.y + b.y}; }
inline vector2_t operator-(vector2_t a, vector2_t b) { return {a.x - b.x, a.y - b.y}; }
inline vector2_t operator*(vector2_t a, float s) { return {a.x * s, a.y * s}; }
inline vector3_t operator+(vector3_t a, vector3_t b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline vector3_t operator-(vector3_t a, vector3_t b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline vector3_t operator-(vector3_t a) { return {-a.x, -a.y, -a.z}; }
inline vector3_t operator*(vector3_t a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline vector3_t operator*(float s, vector3_t a) { return a * s; }

float dot(vector2_t a, vector2_t b);
float dot(vector3_t a, vector3_t b);
float dot(const quaternion_t& a, const quaternion_t& b);
vector3_t cross(vector3_t a, vector3_t b);
float length(vector2_t v);
float length(vector3_t v);
float length_squared(vector3_t v);
// A zero vector (or quaternion) normalises to zero.
vector2_t normalize(vector2_t v);
vector3_t normalize(vector3_t v);
quaternion_t normalize(const quaternion_t& q);
// a + s (b - a).
vector2_t lerp(vector2_t a, vector2_t b, float s);
vector3_t lerp(vector3_t a, vector3_t b, float s);

matrix_t multiply(const matrix_t& a, const matrix_t& b);
inline matrix_t operator*(const matrix_t& a, const matrix_t& b) { return multiply(a, b); }
matrix_t transpose(const matrix_t& m);
float determinant(const matrix_t& m);
// False for a singular matrix, with `out` untouched; the determinant is
// written in any case when asked for.
bool inverse(const matrix_t& m, matrix_t& out, float* determinant_out = nullptr);

// Views and projections (left-handed, depth 0 to 1).
matrix_t look_at_lh(vector3_t eye, vector3_t at, vector3_t up);
matrix_t perspective_fov_lh(float fov_y, float aspect, float near_z, float far_z);
matrix_t ortho_lh(float width, float height, float near_z, float far_z);
matrix_t ortho_off_center_lh(float left, float right, float bottom, float top, float near_z, float far_z);

// Transforms. Angles are radians, clockwise about the axis when looking
// along it toward the origin.
matrix_t translation(float x, float y, float z);
matrix_t scaling(float x, float y, float z);
matrix_t rotation_x(float angle);
matrix_t rotation_y(float angle);
matrix_t rotation_z(float angle);
// The axis need not be unit length.
matrix_t rotation_axis(vector3_t axis, float angle);
// Roll about z first, then pitch about x, then yaw about y.
matrix_t rotation_yaw_pitch_roll(float yaw, float pitch, float roll);
matrix_t rotation_quaternion(const quaternion_t& q);
// Scaling, then the rotation, then the translation (about the origin, with
// no scaling rotation): scaling(s) * rotation_quaternion(r) * translation(t).
matrix_t transformation(vector3_t scale, const quaternion_t& rotation, vector3_t translation);

// The rotation of the upper 3 by 3 part (assumed orthonormal).
quaternion_t quaternion_rotation_matrix(const matrix_t& m);
quaternion_t quaternion_rotation_axis(vector3_t axis, float angle);
// Spherical interpolation along the shorter arc (b is negated when the two
// lie more than a half turn apart); nearly equal rotations blend linearly.
quaternion_t slerp(const quaternion_t& a, const quaternion_t& b, float t);
// The axis as stored (not normalised) and 2 acos(w).
void quaternion_to_axis_angle(const quaternion_t& q, vector3_t& axis, float& angle);

// Scale (lengths of the first three rows), rotation and translation; false
// when a scale is 0.
bool decompose(const matrix_t& m, vector3_t& scale, quaternion_t& rotation, vector3_t& translation);

// (x, y, z, 1) * m.
vector4_t transform(vector3_t v, const matrix_t& m);
vector4_t transform(const vector4_t& v, const matrix_t& m);
// (x, y, z, 1) * m divided by its w.
vector3_t transform_coord(vector3_t v, const matrix_t& m);
// (x, y, 0, 1) * m divided by its w.
vector2_t transform_coord(vector2_t v, const matrix_t& m);
// (x, y, z, 0) * m: directions, without the translation.
vector3_t transform_normal(vector3_t v, const matrix_t& m);
// transform_coord over arrays with byte strides.
void transform_coord_array(vector2_t* out, std::size_t out_stride, const vector2_t* in, std::size_t in_stride,
                           const matrix_t& m, std::size_t count);

// Planes.
plane_t plane_from_point_normal(vector3_t point, vector3_t normal);
// The normal is cross(b - a, c - a), normalised.
plane_t plane_from_points(vector3_t a, vector3_t b, vector3_t c);
// Scaled so that (a, b, c) has length 1; a zero normal gives zero.
plane_t normalize(const plane_t& p);
float plane_dot_coord(const plane_t& p, vector3_t v);   // a x + b y + c z + d
float plane_dot_normal(const plane_t& p, vector3_t v);  // a x + b y + c z
// Where the line through a and b meets the plane; false when parallel.
bool plane_intersect_line(const plane_t& p, vector3_t a, vector3_t b, vector3_t& out);

// World point to viewport pixels and depth, through the transforms given
// (a null one counts as identity), and back; unproject is false (and `out`
// untouched) when the transforms cannot be inverted.
vector3_t project(vector3_t v, const viewport_t& viewport, const matrix_t* projection, const matrix_t* view,
                  const matrix_t* world);
bool unproject(vector3_t v, const viewport_t& viewport, const matrix_t* projection, const matrix_t* view,
               const matrix_t* world, vector3_t& out);

}  // namespace platform::math

// Ray tests the meshes' picking needs (math_probe.cpp).
namespace platform::math {

// Whether the ray from `origin` along `direction` (t ≥ 0, any length)
// meets the box [box_min, box_max], edges included; an origin inside the
// box meets it.
bool box_bound_probe(const vector3_t& box_min, const vector3_t& box_max, const vector3_t& origin,
                     const vector3_t& direction);
// a + f (b − a) + g (c − a).
vector3_t barycentric(const vector3_t& a, const vector3_t& b, const vector3_t& c, float f, float g);
// Where the ray meets triangle abc, from either side: true with the
// distance t along the ray in units of `direction` (t ≥ 0) and the
// barycentric u, v of the point (barycentric(a, b, c, u, v)).
bool intersect_triangle(const vector3_t& a, const vector3_t& b, const vector3_t& c, const vector3_t& origin,
                        const vector3_t& direction, float& t, float& u, float& v);

// A sphere around a set of points: the centre is their mean, the radius the
// largest distance of a point from it. No points give no sphere.
struct sphere_t {
    vector3_t centre;
    float radius = 0;
};
std::optional<sphere_t> bounding_sphere(std::span<const vector3_t> points);

}  // namespace platform::math
