// Small geometric functions shared by the collision code, the 3D effects,
// the placed models and the field passes: rotations between directions, a
// perpendicular unit vector, a picking ray, a point-in-triangle test, the
// closest points of two lines, angles in the horizontal plane and the
// matching of two-point segments when outlines are chained.
//
// Free functions without state, on the row-vector matrices of
// platform::math. Each keeps the single- or double-precision steps the
// callers' tolerances were tuned against: do not "tidy" a float step into a
// double one or the other way round. PickRay reads the device owner and so
// belongs to the main thread; the rest are safe anywhere.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/gpu.h"
#include "platform/mesh.h"
#include "platform/math.h"

namespace graphics {

struct D3DObjMeshContainer;

using float3 = platform::math::vector3_t;

// The rotation that turns unit vector a into unit vector b: the axis is
// cross(a, b), not normalised, and the angle the arcsine of its length
// (π minus that when the vectors point apart). For parallel vectors the
// axis falls back to cross((0, 1, 0), a), then to cross((0, 0, 1), a),
// with angle 0, or π for opposite vectors. Returns `axis`. The angle is
// deliberately the single-precision arcsine of the cross product's length,
// so near a right angle, where that length rounds a little short of 1, it
// is off by up to a few ten-thousandths of a radian.
float3* AxisAngleBetween(float3* axis, float* angle, const float3& a, const float3& b);

// The rotation that takes `direction_from` onto `direction_to`, followed by
// the one that takes the turned `up_from` onto `up_to`. Returns `out`.
platform::math::matrix_t* RotateTowardDirection(platform::math::matrix_t* out, const float3& direction_from,
                                                const float3& up_from, const float3& direction_to, const float3& up_to);

// The unit part of v perpendicular to the unit `axis`; when v is parallel
// to it, that of (0, 1, 0), and for an axis along y that of (0, 0, 1).
// Returns `out`.
float3* PerpendicularUnit(float3* out, const float3& axis, const float3& v);

// The picking ray through pixel (x, y) of the rectangle (the whole back
// buffer when null), in the space of the device owner's stored world
// transform: origin and an unnormalised direction. The pixel is taken as it
// is, not offset by the rectangle's left and top. 1 when made; 0 (outputs
// untouched) when there is no device owner to read the back buffer and
// transforms from.
std::int32_t PickRay(float3* origin, float3* direction, std::int32_t x, std::int32_t y,
                     const platform::gpu::rect_t* rectangle);

// Whether P lies in triangle ABC seen from above (x and z only), edges and
// corners included. A triangle without area contains no point.
bool PointInTriangleXZ(const float3& p, const float3& a, const float3& b, const float3& c);

// The closest points of the lines P0 + t (P1 - P0) and Q0 + s (Q1 - Q0):
// their parameters (not clamped; callers test them against [0, 1]) and the
// points. 1, or 0 for parallel lines, where t and s are the projections of
// P0 - Q0 on each direction.
std::int32_t ClosestPointsOfLines(float* t, float* s, const float3& p0, const float3& p1, const float3& q0,
                                  const float3& q1, float3* on_p, float3* on_q);

// The angle of v in the horizontal plane, atan2(z, x), in [0, 2π).
double AngleXZ(const float3& v);

// The smaller angle between two directions given in radians, in [0, π].
double AngleDistance(double a, double b);

// Among the two-point lists, searched from the last, the first with a point
// that matches `point` (each coordinate equal, or within 0.1 % of the list's
// coordinate and at least 0.001): that list is swapped to the back and the
// index of its matching point (0 or 1) returned; -1 when none matches.
std::int32_t FindTouchingSegment(std::vector<std::vector<float3>>& lists, const float3& point);

// Bounding boxes of mesh vertices (the first three floats of each vertex).
// MeshBoundingBox: every vertex, moved by the transform when one is given;
// with a transform and no vertices the box stays at (FLT_MAX …, -FLT_MAX …).
// VertexListBoundingBox: the listed vertices of the container's mesh; the
// box starts at (FLT_MAX …, -FLT_MAX …), also when the lock fails. An index
// past the mesh's vertices is refused (E_INVALIDARG) rather than read.
platform::gpu::result_t MeshBoundingBox(platform::mesh::mesh_t& mesh, float3* minimum, float3* maximum,
                                        const platform::math::matrix_t* transform);
platform::gpu::result_t VertexListBoundingBox(D3DObjMeshContainer* container, const std::vector<std::uint16_t>& list,
                                              float3* minimum, float3* maximum);
// The distinct vertices of the faces of every attribute range of the
// container whose id is `attribute`, ascending.
platform::gpu::result_t SubsetVertexIndices(D3DObjMeshContainer* container, std::uint32_t attribute,
                                            std::vector<std::uint16_t>& list);

}  // namespace graphics
