/*
 * Computes vector, matrix, quaternion and plane results from the arguments alone, so no state is
 * shared and calls may come in any order. Larger results are built from small ones: the camera and
 * rotation builders rest on normalize and cross, and the point and direction transforms on one
 * four-component row product. project and unproject join the world, view and projection matrices
 * into one and pass it forward or inverted. Functions that can fail return false, or an empty
 * optional for the sphere.
 */
#include "platform/math.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace platform::math {

float dot(vector2_t a, vector2_t b) { return a.x * b.x + a.y * b.y; }
float dot(vector3_t a, vector3_t b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float dot(const quaternion_t& a, const quaternion_t& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }

vector3_t cross(vector3_t a, vector3_t b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float length(vector2_t v) { return std::sqrt(dot(v, v)); }
float length(vector3_t v) { return std::sqrt(dot(v, v)); }
float length_squared(vector3_t v) { return dot(v, v); }

// The zero test guards the division. Components so small that their squares underflow, such as
// 1e-30, can also come back as zero.
vector2_t normalize(vector2_t v) {
    const float l = length(v);
    return l == 0 ? vector2_t{} : vector2_t{v.x / l, v.y / l};
}

vector3_t normalize(vector3_t v) {
    const float l = length(v);
    return l == 0 ? vector3_t{} : vector3_t{v.x / l, v.y / l, v.z / l};
}

quaternion_t normalize(const quaternion_t& q) {
    const float l = std::sqrt(dot(q, q));
    // All four zeros are spelled out because a default quaternion_t has w = 1, which would turn a
    // zero input into the identity rotation.
    if (l == 0) return {0, 0, 0, 0};
    return {q.x / l, q.y / l, q.z / l, q.w / l};
}

vector2_t lerp(vector2_t a, vector2_t b, float s) { return {a.x + s * (b.x - a.x), a.y + s * (b.y - a.y)}; }
vector3_t lerp(vector3_t a, vector3_t b, float s) {
    return {a.x + s * (b.x - a.x), a.y + s * (b.y - a.y), a.z + s * (b.z - a.z)};
}

// Row i of a meets column j of b, which makes a the first transform. translation(1, 0, 0) times
// scaling(2, 2, 2) has m[3][0] = 2, as the offset is scaled too; the other order leaves it 1.
matrix_t multiply(const matrix_t& a, const matrix_t& b) {
    matrix_t r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
    return r;
}

matrix_t transpose(const matrix_t& m) {
    matrix_t r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) r.m[i][j] = m.m[j][i];
    return r;
}

namespace {

// The adjugate (transposed cofactors) and determinant, in double so that
// well-conditioned matrices invert to the last bit of a float.
double adjugate(const matrix_t& source, double adj[4][4]) {
    double a[4][4];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) a[i][j] = source.m[i][j];
    // s0 to s5 are the 2 by 2 determinants of the top two rows and c0 to c5 those of the bottom
    // two. Equal numbers use the same pair of columns: 0 is columns 0 and 1, 5 is columns 2 and 3.
    const double s0 = a[0][0] * a[1][1] - a[1][0] * a[0][1];
    const double s1 = a[0][0] * a[1][2] - a[1][0] * a[0][2];
    const double s2 = a[0][0] * a[1][3] - a[1][0] * a[0][3];
    const double s3 = a[0][1] * a[1][2] - a[1][1] * a[0][2];
    const double s4 = a[0][1] * a[1][3] - a[1][1] * a[0][3];
    const double s5 = a[0][2] * a[1][3] - a[1][2] * a[0][3];
    const double c5 = a[2][2] * a[3][3] - a[3][2] * a[2][3];
    const double c4 = a[2][1] * a[3][3] - a[3][1] * a[2][3];
    const double c3 = a[2][1] * a[3][2] - a[3][1] * a[2][2];
    const double c2 = a[2][0] * a[3][3] - a[3][0] * a[2][3];
    const double c1 = a[2][0] * a[3][2] - a[3][0] * a[2][2];
    const double c0 = a[2][0] * a[3][1] - a[3][0] * a[2][1];
    // Each entry joins three of those determinants with one row's elements. The indices are
    // already transposed, so dividing by the determinant gives the inverse directly.
    adj[0][0] = a[1][1] * c5 - a[1][2] * c4 + a[1][3] * c3;
    adj[0][1] = -a[0][1] * c5 + a[0][2] * c4 - a[0][3] * c3;
    adj[0][2] = a[3][1] * s5 - a[3][2] * s4 + a[3][3] * s3;
    adj[0][3] = -a[2][1] * s5 + a[2][2] * s4 - a[2][3] * s3;
    adj[1][0] = -a[1][0] * c5 + a[1][2] * c2 - a[1][3] * c1;
    adj[1][1] = a[0][0] * c5 - a[0][2] * c2 + a[0][3] * c1;
    adj[1][2] = -a[3][0] * s5 + a[3][2] * s2 - a[3][3] * s1;
    adj[1][3] = a[2][0] * s5 - a[2][2] * s2 + a[2][3] * s1;
    adj[2][0] = a[1][0] * c4 - a[1][1] * c2 + a[1][3] * c0;
    adj[2][1] = -a[0][0] * c4 + a[0][1] * c2 - a[0][3] * c0;
    adj[2][2] = a[3][0] * s4 - a[3][1] * s2 + a[3][3] * s0;
    adj[2][3] = -a[2][0] * s4 + a[2][1] * s2 - a[2][3] * s0;
    adj[3][0] = -a[1][0] * c3 + a[1][1] * c1 - a[1][2] * c0;
    adj[3][1] = a[0][0] * c3 - a[0][1] * c1 + a[0][2] * c0;
    adj[3][2] = -a[3][0] * s3 + a[3][1] * s1 - a[3][2] * s0;
    adj[3][3] = a[2][0] * s3 - a[2][1] * s1 + a[2][2] * s0;
    // Each top determinant is paired with the bottom one over the other two columns, with
    // alternating order deciding the sign. The identity has only s0 = c5 = 1, giving 1.
    return s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
}

}  // namespace

float determinant(const matrix_t& m) {
    double adj[4][4];
    return static_cast<float>(adjugate(m, adj));
}

bool inverse(const matrix_t& m, matrix_t& out, float* determinant_out) {
    double adj[4][4];
    // The adjugate is finished in a local array before out is written, so m and out may be the
    // same matrix.
    const double det = adjugate(m, adj);
    const float det_f = static_cast<float>(det);
    if (determinant_out) *determinant_out = det_f;
    // The test uses the determinant rounded to float, so one too small for a float counts as
    // singular: scaling by 1e-16 on three axes gives about 1e-48, which rounds to 0. isfinite also
    // turns away NaN.
    if (det_f == 0.0f || !std::isfinite(det_f)) return false;
    const double scale = 1.0 / det;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) out.m[i][j] = static_cast<float>(adj[i][j] * scale);
    return true;
}

// The axes fill columns, because a row vector is dotted with each column. With eye (0, 0, -5),
// target at the origin and up (0, 1, 0), z is (0, 0, 1), x is (1, 0, 0) and m[3][2] is 5, so the
// target lands 5 in front. The eye must differ from the target and up must not be parallel to the
// view, or axes become zero.
matrix_t look_at_lh(vector3_t eye, vector3_t at, vector3_t up) {
    const vector3_t z = normalize(at - eye);
    const vector3_t x = normalize(cross(up, z));
    // No normalize is needed: z and x are perpendicular and of unit length, so their cross product
    // is too.
    const vector3_t y = cross(z, x);
    matrix_t m;
    m.m[0][0] = x.x, m.m[0][1] = y.x, m.m[0][2] = z.x;
    m.m[1][0] = x.y, m.m[1][1] = y.y, m.m[1][2] = z.y;
    m.m[2][0] = x.z, m.m[2][1] = y.z, m.m[2][2] = z.z;
    m.m[3][0] = -dot(x, eye), m.m[3][1] = -dot(y, eye), m.m[3][2] = -dot(z, eye), m.m[3][3] = 1;
    return m;
}

// fov_y is the full vertical angle. The 1 in m[2][3] copies view z into w, and the later divide by
// w makes the perspective. With near 1 and far 2, m[2][2] is 2 and m[3][2] is -2, so z = 1 gives 0
// / 1 = 0 and z = 2 gives 2 / 2 = 1.
matrix_t perspective_fov_lh(float fov_y, float aspect, float near_z, float far_z) {
    const float y_scale = 1.0f / std::tan(fov_y / 2);
    matrix_t m;
    m.m[0][0] = y_scale / aspect;
    m.m[1][1] = y_scale;
    m.m[2][2] = far_z / (far_z - near_z);
    m.m[2][3] = 1;
    m.m[3][2] = -near_z * far_z / (far_z - near_z);
    return m;
}

// w stays 1, so depth is linear: near 1 and far 11 give z * 0.1 - 0.1, which is 0 at the near
// plane and 1 at the far one.
matrix_t ortho_lh(float width, float height, float near_z, float far_z) {
    matrix_t m;
    m.m[0][0] = 2 / width;
    m.m[1][1] = 2 / height;
    m.m[2][2] = 1 / (far_z - near_z);
    m.m[3][2] = near_z / (near_z - far_z);
    m.m[3][3] = 1;
    return m;
}

// The fourth row shifts the edges onto -1 and 1. Left 0 and right 800 give x * 0.0025 - 1. Passing
// bottom 600 and top 0 makes y grow downward, with y = 0 landing on 1 and y = 600 on -1.
matrix_t ortho_off_center_lh(float left, float right, float bottom, float top, float near_z, float far_z) {
    matrix_t m;
    m.m[0][0] = 2 / (right - left);
    m.m[1][1] = 2 / (top - bottom);
    m.m[2][2] = 1 / (far_z - near_z);
    m.m[3][0] = (left + right) / (left - right);
    m.m[3][1] = (top + bottom) / (bottom - top);
    m.m[3][2] = near_z / (near_z - far_z);
    m.m[3][3] = 1;
    return m;
}

matrix_t translation(float x, float y, float z) {
    matrix_t m = matrix_t::identity();
    m.m[3][0] = x, m.m[3][1] = y, m.m[3][2] = z;
    return m;
}

matrix_t scaling(float x, float y, float z) {
    matrix_t m;
    m.m[0][0] = x, m.m[1][1] = y, m.m[2][2] = z, m.m[3][3] = 1;
    return m;
}

// Row 1 is where the y axis goes: a quarter turn has c = 0 and s = 1 and takes y to z.
matrix_t rotation_x(float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    matrix_t m = matrix_t::identity();
    m.m[1][1] = c, m.m[1][2] = s;
    m.m[2][1] = -s, m.m[2][2] = c;
    return m;
}

// The minus sign sits in the other corner than for x and z, since this turn takes z to x and x to
// -z.
matrix_t rotation_y(float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    matrix_t m = matrix_t::identity();
    m.m[0][0] = c, m.m[0][2] = -s;
    m.m[2][0] = s, m.m[2][2] = c;
    return m;
}

matrix_t rotation_z(float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    matrix_t m = matrix_t::identity();
    m.m[0][0] = c, m.m[0][1] = s;
    m.m[1][0] = -s, m.m[1][1] = c;
    return m;
}

// With axis (0, 0, 1) the terms reduce to rotation_z. The axis must not be zero: it would
// normalise to zero and leave only cos(angle) on the diagonal.
matrix_t rotation_axis(vector3_t axis, float angle) {
    const vector3_t v = normalize(axis);
    const float c = std::cos(angle), s = std::sin(angle), t = 1 - c;
    matrix_t m = matrix_t::identity();
    m.m[0][0] = t * v.x * v.x + c;
    m.m[0][1] = t * v.x * v.y + s * v.z;
    m.m[0][2] = t * v.x * v.z - s * v.y;
    m.m[1][0] = t * v.x * v.y - s * v.z;
    m.m[1][1] = t * v.y * v.y + c;
    m.m[1][2] = t * v.y * v.z + s * v.x;
    m.m[2][0] = t * v.x * v.z + s * v.y;
    m.m[2][1] = t * v.y * v.z - s * v.x;
    m.m[2][2] = t * v.z * v.z + c;
    return m;
}

matrix_t rotation_yaw_pitch_roll(float yaw, float pitch, float roll) {
    return rotation_z(roll) * rotation_x(pitch) * rotation_y(yaw);
}

// The quaternion must have unit length, as nothing here divides by it. A quarter turn about z has
// z = w = 0.7071, so m[0][0] = 1 - 2 * 0.5 = 0 and m[0][1] = 2 * 0.5 = 1, matching rotation_z.
matrix_t rotation_quaternion(const quaternion_t& q) {
    matrix_t m = matrix_t::identity();
    m.m[0][0] = 1 - 2 * (q.y * q.y + q.z * q.z);
    m.m[0][1] = 2 * (q.x * q.y + q.z * q.w);
    m.m[0][2] = 2 * (q.x * q.z - q.y * q.w);
    m.m[1][0] = 2 * (q.x * q.y - q.z * q.w);
    m.m[1][1] = 1 - 2 * (q.x * q.x + q.z * q.z);
    m.m[1][2] = 2 * (q.y * q.z + q.x * q.w);
    m.m[2][0] = 2 * (q.x * q.z + q.y * q.w);
    m.m[2][1] = 2 * (q.y * q.z - q.x * q.w);
    m.m[2][2] = 1 - 2 * (q.x * q.x + q.y * q.y);
    return m;
}

matrix_t transformation(vector3_t scale, const quaternion_t& rotation, vector3_t translation_by) {
    matrix_t m = multiply(scaling(scale.x, scale.y, scale.z), rotation_quaternion(rotation));
    // Writing the row directly equals multiplying by a translation last, because the product so
    // far has an empty fourth row apart from its 1.
    m.m[3][0] = translation_by.x;
    m.m[3][1] = translation_by.y;
    m.m[3][2] = translation_by.z;
    return m;
}

// The branches pick a component that is at least a half in size for a true rotation, so s is about
// 2 or more and the divisions stay accurate. A half turn about x has diagonal (1, -1, -1) and
// trace -1; the x branch then gets s = 4 and x = 1.
quaternion_t quaternion_rotation_matrix(const matrix_t& m) {
    const auto& a = m.m;
    quaternion_t q;
    const float trace = a[0][0] + a[1][1] + a[2][2];
    if (trace > 0) {
        const float s = std::sqrt(trace + 1) * 2;  // 4 w
        q.w = s / 4;
        // For a unit quaternion this difference is 4 x w, so dividing by s = 4 w leaves x. In the
        // other branches the sums work alike: a[0][1] + a[1][0] is 4 x y.
        q.x = (a[1][2] - a[2][1]) / s;
        q.y = (a[2][0] - a[0][2]) / s;
        q.z = (a[0][1] - a[1][0]) / s;
    } else if (a[0][0] >= a[1][1] && a[0][0] >= a[2][2]) {
        const float s = std::sqrt(1 + a[0][0] - a[1][1] - a[2][2]) * 2;  // 4 x
        q.x = s / 4;
        q.y = (a[0][1] + a[1][0]) / s;
        q.z = (a[2][0] + a[0][2]) / s;
        q.w = (a[1][2] - a[2][1]) / s;
    } else if (a[1][1] >= a[2][2]) {
        const float s = std::sqrt(1 + a[1][1] - a[0][0] - a[2][2]) * 2;  // 4 y
        q.y = s / 4;
        q.x = (a[0][1] + a[1][0]) / s;
        q.z = (a[1][2] + a[2][1]) / s;
        q.w = (a[2][0] - a[0][2]) / s;
    } else {
        const float s = std::sqrt(1 + a[2][2] - a[0][0] - a[1][1]) * 2;  // 4 z
        q.z = s / 4;
        q.x = (a[2][0] + a[0][2]) / s;
        q.y = (a[1][2] + a[2][1]) / s;
        q.w = (a[0][1] - a[1][0]) / s;
    }
    return q;
}

// Half angles are stored because rotation_quaternion multiplies components in pairs, which doubles
// the angle back. For a non-zero axis the result gives the same matrix as rotation_axis.
quaternion_t quaternion_rotation_axis(vector3_t axis, float angle) {
    const vector3_t v = normalize(axis);
    const float s = std::sin(angle / 2);
    return {v.x * s, v.y * s, v.z * s, std::cos(angle / 2)};
}

quaternion_t slerp(const quaternion_t& a, const quaternion_t& b, float t) {
    float cosine = dot(a, b);
    const float sign = cosine < 0 ? -1.0f : 1.0f;
    // A quaternion and its negative are the same rotation, so the cosine is made non-negative here
    // and b's weight takes the sign at the end. Both steps must stay together.
    cosine *= sign;
    // These linear weights remain when the cosine reaches 0.9999, about 0.014 radians. That also
    // keeps acos from seeing a cosine rounded above 1, which would give NaN.
    float wa = 1 - t, wb = t;
    // Below this angle sin() loses precision and the two are nearly equal.
    if (cosine < 0.9999f) {
        const float angle = std::acos(cosine);
        const float s = std::sin(angle);
        // Dividing by s keeps unit inputs at unit length: at a right angle and t = 0.5 both
        // weights are 0.7071, not 0.5.
        wa = std::sin((1 - t) * angle) / s;
        wb = std::sin(t * angle) / s;
    }
    wb *= sign;
    return {wa * a.x + wb * b.x, wa * a.y + wb * b.y, wa * a.z + wb * b.z, wa * a.w + wb * b.w};
}

// w must lie in -1 to 1, or acos gives NaN. The identity yields a zero axis with angle 0, so
// callers cannot count on a usable direction.
void quaternion_to_axis_angle(const quaternion_t& q, vector3_t& axis, float& angle) {
    axis = {q.x, q.y, q.z};
    angle = 2 * std::acos(q.w);
}

// Translation and scale are written before the zero test, so they change even when the result is
// false; rotation does not. Row lengths are never negative, so the matrix must not be mirrored.
bool decompose(const matrix_t& m, vector3_t& scale, quaternion_t& rotation, vector3_t& translation_out) {
    translation_out = {m.m[3][0], m.m[3][1], m.m[3][2]};
    const vector3_t rows[3] = {{m.m[0][0], m.m[0][1], m.m[0][2]},
                               {m.m[1][0], m.m[1][1], m.m[1][2]},
                               {m.m[2][0], m.m[2][1], m.m[2][2]}};
    scale = {length(rows[0]), length(rows[1]), length(rows[2])};
    if (scale.x == 0 || scale.y == 0 || scale.z == 0) return false;
    const float s[3] = {scale.x, scale.y, scale.z};
    matrix_t r = matrix_t::identity();
    for (int i = 0; i < 3; ++i) {
        // Scaling is applied first, so each factor multiplies one whole row, and dividing the row
        // by its length removes it.
        r.m[i][0] = m.m[i][0] / s[i];
        r.m[i][1] = m.m[i][1] / s[i];
        r.m[i][2] = m.m[i][2] / s[i];
    }
    rotation = quaternion_rotation_matrix(r);
    return true;
}

vector4_t transform(vector3_t v, const matrix_t& m) { return transform(vector4_t{v.x, v.y, v.z, 1}, m); }

vector4_t transform(const vector4_t& v, const matrix_t& m) {
    const auto& a = m.m;
    return {v.x * a[0][0] + v.y * a[1][0] + v.z * a[2][0] + v.w * a[3][0],
            v.x * a[0][1] + v.y * a[1][1] + v.z * a[2][1] + v.w * a[3][1],
            v.x * a[0][2] + v.y * a[1][2] + v.z * a[2][2] + v.w * a[3][2],
            v.x * a[0][3] + v.y * a[1][3] + v.z * a[2][3] + v.w * a[3][3]};
}

// The divide is unguarded, so w must not be 0; under a perspective matrix that is a point level
// with the eye.
vector3_t transform_coord(vector3_t v, const matrix_t& m) {
    const vector4_t r = transform(v, m);
    return {r.x / r.w, r.y / r.w, r.z / r.w};
}

vector2_t transform_coord(vector2_t v, const matrix_t& m) {
    const vector4_t r = transform(vector4_t{v.x, v.y, 0, 1}, m);
    return {r.x / r.w, r.y / r.w};
}

// Lengths are kept as the matrix leaves them: (1, 0, 0) through scaling(2, 1, 1) is (2, 0, 0).
vector3_t transform_normal(vector3_t v, const matrix_t& m) {
    const vector4_t r = transform(vector4_t{v.x, v.y, v.z, 0}, m);
    return {r.x, r.y, r.z};
}

// Strides are in bytes, so points can sit inside larger vertex records; memcpy avoids any need for
// alignment. Each point is read into a local before being written, so converting in place with
// equal strides works.
void transform_coord_array(vector2_t* out, std::size_t out_stride, const vector2_t* in, std::size_t in_stride,
                           const matrix_t& m, std::size_t count) {
    auto* o = reinterpret_cast<unsigned char*>(out);
    const auto* i = reinterpret_cast<const unsigned char*>(in);
    for (std::size_t n = 0; n < count; ++n, o += out_stride, i += in_stride) {
        vector2_t v;
        std::memcpy(&v, i, sizeof v);
        v = transform_coord(v, m);
        std::memcpy(o, &v, sizeof v);
    }
}

// d makes the point itself evaluate to 0: point (0, 2, 0) with normal (0, 1, 0) gives d = -2.
plane_t plane_from_point_normal(vector3_t point, vector3_t normal) {
    return {normal.x, normal.y, normal.z, -dot(point, normal)};
}

// Points on one line have no normal, and the plane comes back as zeros.
plane_t plane_from_points(vector3_t a, vector3_t b, vector3_t c) {
    return plane_from_point_normal(a, normalize(cross(b - a, c - a)));
}

plane_t normalize(const plane_t& p) {
    const float l = std::sqrt(p.a * p.a + p.b * p.b + p.c * p.c);
    if (l == 0) return {};
    // d is divided as well, so the plane stays where it was and plane_dot_coord becomes a signed
    // distance: (0, 2, 0, -4) becomes (0, 1, 0, -2), and a point at y = 5 reads 3.
    return {p.a / l, p.b / l, p.c / l, p.d / l};
}

float plane_dot_coord(const plane_t& p, vector3_t v) { return p.a * v.x + p.b * v.y + p.c * v.z + p.d; }
float plane_dot_normal(const plane_t& p, vector3_t v) { return p.a * v.x + p.b * v.y + p.c * v.z; }

bool plane_intersect_line(const plane_t& p, vector3_t a, vector3_t b, vector3_t& out) {
    const vector3_t direction = b - a;
    const float d = plane_dot_normal(p, direction);
    if (d == 0) return false;
    // t has the opposite sign to the usual line parameter, hence the subtraction below. For the
    // plane y = 0 with a at y = 4 and b at y = 2, t is 4 / -2 = -2 and y is 4 - (-2 * -2) = 0. The
    // hit may lie outside the stretch from a to b.
    const float t = plane_dot_coord(p, a) / d;
    out = a - direction * t;
    return true;
}

namespace {

// The order is world, view, projection, as points are multiplied from the left.
matrix_t combined(const matrix_t* projection, const matrix_t* view, const matrix_t* world) {
    matrix_t m = matrix_t::identity();
    if (world) m = *world;
    if (view) m = m * *view;
    if (projection) m = m * *projection;
    return m;
}

}  // namespace

// y is flipped because projected y grows upward and pixels grow downward: in a 640 by 480 viewport
// at the origin, projected (0, 0) is pixel (320, 240) and y = 1 is row 0.
vector3_t project(vector3_t v, const viewport_t& viewport, const matrix_t* projection, const matrix_t* view,
                  const matrix_t* world) {
    const vector3_t c = transform_coord(v, combined(projection, view, world));
    return {static_cast<float>(viewport.x) + (1 + c.x) * static_cast<float>(viewport.width) / 2,
            static_cast<float>(viewport.y) + (1 - c.y) * static_cast<float>(viewport.height) / 2,
            viewport.min_z + c.z * (viewport.max_z - viewport.min_z)};
}

bool unproject(vector3_t v, const viewport_t& viewport, const matrix_t* projection, const matrix_t* view,
               const matrix_t* world, vector3_t& out) {
    matrix_t inv;
    if (!inverse(combined(projection, view, world), inv)) return false;
    // Undoes project's viewport step, so width, height and the depth range must not be zero.
    // transform_coord's divide by w then undoes the perspective.
    const vector3_t c{2 * (v.x - static_cast<float>(viewport.x)) / static_cast<float>(viewport.width) - 1,
                      1 - 2 * (v.y - static_cast<float>(viewport.y)) / static_cast<float>(viewport.height),
                      (v.z - viewport.min_z) / (viewport.max_z - viewport.min_z)};
    out = transform_coord(c, inv);
    return true;
}

std::optional<sphere_t> bounding_sphere(std::span<const vector3_t> points) {
    if (points.empty()) return std::nullopt;
    vector3_t sum;
    for (const vector3_t& p : points) sum = sum + p;
    const float n = static_cast<float>(points.size());
    sphere_t sphere;
    sphere.centre = {sum.x / n, sum.y / n, sum.z / n};
    // The sphere holds the points but need not be the smallest: x values 0, 0 and 3 have mean 1
    // and radius 2. A single point keeps radius 0.
    for (const vector3_t& p : points) sphere.radius = std::max(sphere.radius, length(p - sphere.centre));
    return sphere;
}

}  // namespace platform::math
