// Sprite managers: one per sprite kind, itself an effect of that kind.
//
// The manager advances its sprites with the frame time, removes finished
// ones, and when its layer is drawn gathers consecutive sprites that share
// texture, depth test and vertex format into batches of at most 256 quads,
// each drawn with one indexed call from a buffer shared by every manager.
// It exists from its first sprite until an update or draw finds it empty.
// Main thread only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "effects/engine/effect.h"
#include "effects/engine/sprites.h"

class CVertexMgr final : public CEffect {
public:
    static constexpr std::int32_t kind_count = 16;
    static constexpr std::uint32_t batch_vertices = 1024;

    // Takes ownership of the sprite (unless it is in a manager already),
    // creating the manager of its kind on first use. Returns the sprite, or
    // null for null or a kind without a manager slot (16, the kind that is
    // never drawn, or outside 0 to 16): the caller keeps such a sprite.
    static CBillboard* AddSprite(CBillboard* sprite);
    // AddSprite, then loads the named effect picture into the sprite.
    static CBillboard* AddSpriteWithTexture(const char16_t* texture_name, CBillboard* sprite);
    // AddSpriteWithTexture for a sprite just made: the sprite as its own
    // type, or null with the sprite deleted when no manager takes it.
    template <class sprite_t>
    static sprite_t* AdoptWithTexture(const char16_t* texture_name, sprite_t* sprite) {
        if (AddSpriteWithTexture(texture_name, sprite)) return sprite;
        delete sprite;
        return nullptr;
    }

    explicit CVertexMgr(std::int32_t kind);
    // Deletes every sprite not kept by an owner, clears the table entry,
    // unregisters.
    ~CVertexMgr() override;

    // Appends to the sprite array; the new index.
    std::int32_t AppendSprite(CBillboard* sprite);
    // Both true while the manager holds a sprite.
    bool Update(double dt) override;
    bool Draw() override;
    // Draws the pending batch.
    void Flush();
    // Not empty and not every slot free.
    bool HoldsSprites() const;

    std::vector<std::int32_t> free_slots;  // reused from the end
    std::vector<CBillboard*> sprites;      // null: a free slot
    std::int32_t served_kind;
    std::uint32_t batch_fvf = 0;
    std::uint32_t batch_stride = 0;
    std::uint8_t batch_depth_test = 1;
    graphics::D3DTexture* batch_texture = nullptr;

private:
    // Empties the slot; the sprite is deleted unless its owner keeps it.
    void RemoveSprite(std::size_t slot);
    void TakeBatchState(const CBillboard& sprite);
};

// The manager of each kind, null until first use.
std::array<CVertexMgr*, CVertexMgr::kind_count>& SpriteManagers();
// Indexed draws made by every manager's Flush since start (for the
// development view, the bench and the tests).
std::uint64_t& SpriteDrawCount();
