// Breaking a generated model into flying shards: the end of the ice needle
// and ice crystal effects.
#pragma once

#include <cstdint>

#include "platform/math.h"

class C3DModel;

namespace efEffect {

// One flying textured CTriangle of the kind per face of the built model,
// handed to the sprite manager: the face's corners placed by the world
// matrix and its texture coordinates by the texture matrix (each when
// given), flying out from the model's centre by `distance` times the square
// root of its age, spinning about a random axis and fading out over the
// last 30 % of its 0.7 to 1.3 s (times `duration_factor`). A shard the
// manager refuses is dropped. False, with nothing made, when a buffer
// cannot be locked or the model is malformed: no buffers, no vertices, an
// index count that is not whole faces, or an index past the vertices.
bool SpawnIceShards(C3DModel* model, const char16_t* texture_name, float distance, std::int32_t kind,
                    const platform::math::matrix_t* world, const platform::math::matrix_t* texture_matrix,
                    double duration_factor);

// The texture matrix that maps the shards through a model's texture
// rectangle (left, top, right, bottom): scaled by its width and height and
// moved to its corner. The shards map their corners as (u, v, 0, 1) rows,
// so the corner goes in the fourth row, where a model's own draw keeps it
// in the third.
inline platform::math::matrix_t ShardTextureMatrix(const float* rect) {
    platform::math::matrix_t texture = platform::math::scaling(rect[2] - rect[0], rect[3] - rect[1], 1);
    texture.m[3][0] = rect[0];
    texture.m[3][1] = rect[1];
    return texture;
}

}  // namespace efEffect
