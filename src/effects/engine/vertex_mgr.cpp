/*
 * Keeps sprites in one manager per kind, advances them, and draws them in batches of quads.
 * AddSprite creates the manager on first need and gives the sprite a slot; Update then runs the
 * sprites' clocks and frees the slots of those that finish. Draw walks the slots in order,
 * collects vertices in a buffer shared by all managers, and calls Flush whenever texture, depth
 * test or vertex format changes or the buffer is full. Because that buffer and its count are
 * shared, one Draw has to finish before another begins.
 */
#include "effects/engine/vertex_mgr.h"

#include <cstddef>

#include "effects/engine/effect_resources.h"
#include "effects/engine/render_states.h"
#include "files/hresult_name.h"
#include "olib/graphics_services.h"
#include "olib/log_stream.h"
#include "platform/gpu.h"

namespace {

namespace gpu = platform::gpu;

// Sizes the shared buffer for a full batch, so no sprite's stride may exceed
// sizeof(screen_vertex_t).
constexpr std::uint32_t largest_stride = sizeof(screen_vertex_t);
constexpr std::uint32_t quad_indices = CVertexMgr::batch_vertices / 4 * 6;
constexpr std::uint32_t vertices_per_sprite = 4;

// Shared by every manager: the batch being filled and the index list of
// 256 quads (its first entry 0xFFFF until the first manager fills it).
alignas(16) std::byte batch_buffer[CVertexMgr::batch_vertices * largest_stride];
std::uint32_t batch_vertex_count = 0;
std::uint16_t quad_index_table[quad_indices] = {0xFFFF};

// Quad 1, for example, becomes 4, 5, 6 and 6, 5, 7: two triangles with the same winding that share
// the edge 5-6. Writing 0 to the first entry also replaces the 0xFFFF mark, so later managers skip
// the fill.
void fill_quad_indices() {
    for (std::uint32_t q = 0; q < CVertexMgr::batch_vertices / 4; ++q) {
        std::uint16_t* six = quad_index_table + q * 6;
        const auto first = static_cast<std::uint16_t>(q * 4);
        six[0] = first;
        six[1] = static_cast<std::uint16_t>(first + 1);
        six[2] = static_cast<std::uint16_t>(first + 2);
        six[3] = static_cast<std::uint16_t>(first + 2);
        six[4] = static_cast<std::uint16_t>(first + 1);
        six[5] = static_cast<std::uint16_t>(first + 3);
    }
}

bool shares_group(std::int32_t mask, std::int32_t groups) { return (mask & groups) != 0; }

}  // namespace

// A null entry means that the kind has no manager at present; AddSprite fills it and the
// destructor clears it.
std::array<CVertexMgr*, CVertexMgr::kind_count>& SpriteManagers() {
    static std::array<CVertexMgr*, CVertexMgr::kind_count> managers{};
    return managers;
}

std::uint64_t& SpriteDrawCount() {
    static std::uint64_t count = 0;
    return count;
}

// On success the manager takes over the sprite and later deletes it, unless kept_by_owner is set.
// On a null result the sprite was not taken and stays with the caller.
CBillboard* CVertexMgr::AddSprite(CBillboard* sprite) {
    if (!sprite) return nullptr;
    if (sprite->kind < 0 || sprite->kind >= kind_count) {
        // Kind 16 only runs logic and is never drawn: no manager serves it.
        DebugPrintf("%s: %s %d", "CVertexMgr::AddSprite", "no sprite manager for kind", sprite->kind);
        return nullptr;
    }
    CVertexMgr*& manager = SpriteManagers()[static_cast<std::size_t>(sprite->kind)];
    if (!manager) manager = new CVertexMgr(sprite->kind);
    // Adding a sprite that is already held changes nothing. Without this test it could sit in two
    // slots and be deleted twice.
    if (!(sprite->flags & CBillboard::in_manager)) {
        std::int32_t slot;
        if (manager->free_slots.empty()) {
            slot = manager->AppendSprite(sprite);
        } else {
            // Reusing a freed slot leaves the other sprites' slot numbers valid. It also means
            // that draw order follows slots, not age.
            slot = manager->free_slots.back();
            manager->free_slots.pop_back();
            manager->sprites[static_cast<std::size_t>(slot)] = sprite;
        }
        sprite->flags |= CBillboard::in_manager;
        sprite->slot = slot;
    }
    return sprite;
}

CBillboard* CVertexMgr::AddSpriteWithTexture(const char16_t* texture_name, CBillboard* sprite) {
    // A texture that fails to load does not undo the adding: the sprite stays in its manager and
    // is still returned.
    if (!AddSprite(sprite)) return nullptr;
    (void)LoadEffectTexture(sprite->texture, texture_name);
    return sprite;
}

CVertexMgr::CVertexMgr(std::int32_t kind) : CEffect(kind, -1, -1, 0, 0), served_kind(kind) {
    // Placed as registration mode 5 places an effect, done here in line.
    flags |= effect_registered;
    index = (kind == 1 || kind == 2) ? AppendEffect(this) : AddEffectReuseSlot(this);
    ++Effects().kind_counts[static_cast<std::size_t>(kind)];
    if (quad_index_table[0] == 0xFFFF) fill_quad_indices();
}

// Clearing the table entry lets the next AddSprite of this kind create a fresh manager; the
// comparison with this leaves the entry alone if it points to another one.
CVertexMgr::~CVertexMgr() {
    for (CBillboard* sprite : sprites) {
        if (!sprite) continue;
        if (sprite->flags & CBillboard::kept_by_owner)
            sprite->flags &= ~CBillboard::in_manager;  // its owner sees it is no longer held
        else
            delete sprite;
    }
    auto& managers = SpriteManagers();
    if (served_kind >= 0 && served_kind < kind_count && managers[static_cast<std::size_t>(served_kind)] == this)
        managers[static_cast<std::size_t>(served_kind)] = nullptr;
    std::vector<CBillboard*>().swap(sprites);
    std::vector<std::int32_t>().swap(free_slots);
    Unregister();
}

std::int32_t CVertexMgr::AppendSprite(CBillboard* sprite) {
    sprites.push_back(sprite);
    return static_cast<std::int32_t>(sprites.size() - 1);
}

// free_slots lists each emptied slot once, so equal sizes mean that nothing but null entries is
// left.
bool CVertexMgr::HoldsSprites() const { return !sprites.empty() && sprites.size() != free_slots.size(); }

// The slot must hold a sprite, as the pointer is used without a test. A kept sprite gets updated
// set even if its very first Update ended it, and is not deleted.
void CVertexMgr::RemoveSprite(std::size_t slot) {
    CBillboard* sprite = sprites[slot];
    sprite->flags &= ~CBillboard::in_manager;
    sprites[slot] = nullptr;
    free_slots.push_back(static_cast<std::int32_t>(slot));
    if (sprite->flags & CBillboard::kept_by_owner)
        sprite->flags |= CBillboard::updated;
    else
        delete sprite;
}

bool CVertexMgr::Update(double dt) {
    // The size is read afresh: a sprite's update may add sprites.
    for (std::size_t i = 0; i < sprites.size(); ++i) {
        CBillboard* sprite = sprites[i];
        if (!sprite) continue;
        double d = dt * sprite->speed;
        if (sprite->time < 0) {
            // The start delay runs whatever the sprite's groups.
            sprite->time += d;
            if (sprite->time < 0) continue;
        }
        // A first update runs with a step of 0, so the sprite starts from its initial state, and a
        // sprite in a halted group is still updated but does not advance. For a new sprite with
        // time -0.02 and a step of 0.05, the delay ends at time 0.03 and the step is not added a
        // second time.
        if (!(sprite->flags & CBillboard::updated) || !shares_group(sprite->update_mask, EffectUpdateMask)) d = 0;
        sprite->time += d;
        if (sprite->Update(d))
            sprite->flags |= CBillboard::updated;
        else
            RemoveSprite(i);
    }
    return HoldsSprites();
}

bool CVertexMgr::Draw() {
    if (!HoldsSprites()) return false;
    const SamplerStateSaver address[] = {{gpu::samp::addressu, gpu::taddress::wrap},
                                         {gpu::samp::addressv, gpu::taddress::wrap}};
    const RenderStateSaver states[] = {{gpu::rs::zenable, 0}, {gpu::rs::lighting, 0}};
    (void)orvik::graphic::SetWorldTransform(platform::math::matrix_t::identity());
    // The count is shared, so it starts at 0 here whatever another manager's Draw left.
    batch_vertex_count = 0;

    // Finds the first sprite in a drawn group, even one still in its delay, to seed the batch
    // state. If there is none, i reaches the end and the drawing loop does not run.
    std::size_t i = 0;
    while (i < sprites.size() && !(sprites[i] && shares_group(sprites[i]->draw_mask, EffectDrawMask))) ++i;
    if (i < sprites.size()) TakeBatchState(*sprites[i]);
    for (; i < sprites.size(); ++i) {
        CBillboard* sprite = sprites[i];
        if (!sprite || sprite->time < 0 || !shares_group(sprite->draw_mask, EffectDrawMask)) continue;
        // A sprite is never shown before its first update.
        if (!(sprite->flags & CBillboard::updated) && !sprite->Update(0)) {
            RemoveSprite(i);
            continue;
        }
        if (sprite->texture != batch_texture || sprite->depth_test != batch_depth_test ||
            sprite->GetFVF() != batch_fvf || batch_vertex_count + vertices_per_sprite > batch_vertices) {
            // Flush has to come first because it draws with the old state. Order is kept, so
            // textures A, B, A take three draws.
            if (batch_vertex_count != 0) Flush();
            TakeBatchState(*sprite);
        }
        const std::uint32_t written = sprite->BuildVertices(batch_buffer + std::size_t(batch_vertex_count) * batch_stride);
        // Capping at four keeps the count within the room tested above.
        batch_vertex_count += written < vertices_per_sprite ? written : vertices_per_sprite;
    }
    if (batch_vertex_count != 0) Flush();
    return HoldsSprites();
}

// The stride and format describe what is already in the buffer, so this may be called only while
// the batch is empty.
void CVertexMgr::TakeBatchState(const CBillboard& sprite) {
    batch_texture = sprite.texture;
    batch_depth_test = sprite.depth_test;
    batch_fvf = sprite.GetFVF();
    batch_stride = sprite.GetStride();
}

// The count is reset before the early return, so without a device the batch is dropped. The index
// list takes vertices in fours, two triangles per quad: 8 vertices make 4 triangles.
void CVertexMgr::Flush() {
    const std::uint32_t count = batch_vertex_count;
    batch_vertex_count = 0;
    gpu::device_t* device = orvik::graphic::Device();
    if (!device || count == 0) return;
    (void)device->set_fvf(batch_fvf);
    static const std::shared_ptr<gpu::texture_t> no_texture;
    // An untextured sprite binds an empty pointer, so that it does not pick up the texture of the
    // batch before.
    const gpu::result_t set = device->set_texture(0, batch_texture ? batch_texture->texture : no_texture);
    if (gpu::failed(set)) DebugPrintf("%s: %s", "D3D_SetTexture", HResultName(set));
    (void)device->set_render_state(gpu::rs::zenable, batch_depth_test ? 1 : 0);
    (void)device->draw_indexed_primitive_up(gpu::pt::trianglelist, 0, count, count / 2, quad_index_table,
                                            gpu::fmt::index16, batch_buffer, batch_stride);
    ++SpriteDrawCount();
}
