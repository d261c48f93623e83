// The clean-up the catalogue's effects share when they are deleted.
//
// An effect's destructor does at most a few fixed things before CEffect's
// own destructor takes it out of the table: release the textures and
// models it holds, delete a sprite or effect it owns, drop its share of a
// mesh, start the field's fade back to full level. Each of those is one
// member type below; a class gets its clean-up by holding the members in
// the order that gives the sequence it needs. C++ destroys members in the
// reverse of their declaration, and all of them before the CEffect base,
// so the member declared last is cleaned up first and the base step
// (unregistering) always comes last:
//
//   behaviour              members, in declaration order
//   plain                  none
//   owned sprite           OwnedSprite or OwnedEffect
//   mesh reference         MeshReference
//   resource holder        ResourceHolder
//   fire with fade         ResourceHolder, FieldFadeOnDelete, OwnedEffect
//   mesh object and res.   ResourceHolder, MeshObject
//   projectile             MeshObject, OwnedSprite
//   effect list            OwnedEffectList
//   owned text             std::u16string
//   cut-in                 the cut-in's own destructor body
//   fade with mesh         MeshReference, FieldFadeOnDelete
//   fade with resources    ResourceHolder, FieldFadeOnDelete
//
// A destructor may run for an effect that is no longer registered (its
// owner took it out, or it was never put in); the base step then leaves the
// table alone. Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "effects/engine/effect.h"
#include "effects/engine/effect_model.h"
#include "effects/engine/effect_resources.h"
#include "effects/engine/sprites.h"
#include "graphics/d3d_object.h"

namespace efEffect {

// Textures and models the effect took while it was built, so that its
// sprites find them in the texture cache; every one released on deletion.
class ResourceHolder {
public:
    ResourceHolder() = default;
    ~ResourceHolder() { resources.Destroy(); }
    ResourceHolder(const ResourceHolder&) = delete;
    ResourceHolder& operator=(const ResourceHolder&) = delete;

    // Loads the effect picture and holds it; false, holding nothing more,
    // when it cannot be loaded.
    bool HoldTexture(const char16_t* name);

    EffectResources resources;
};

// A sprite the effect made and keeps for itself (never handed to a sprite
// manager, or handed over with the owner-keeps flag); deleted with the effect.
class OwnedSprite {
public:
    OwnedSprite() = default;
    ~OwnedSprite() { Reset(nullptr); }
    OwnedSprite(const OwnedSprite&) = delete;
    OwnedSprite& operator=(const OwnedSprite&) = delete;

    // Deletes the sprite held, then holds this one (null: none).
    void Reset(CBillboard* next);

    CBillboard* sprite = nullptr;
};

// An effect the effect made and keeps (the owner-keeps flag set, or never
// registered); deleted with the effect, which also takes it out of the
// table if it is still there.
class OwnedEffect {
public:
    OwnedEffect() = default;
    ~OwnedEffect() { Reset(nullptr); }
    OwnedEffect(const OwnedEffect&) = delete;
    OwnedEffect& operator=(const OwnedEffect&) = delete;

    void Reset(CEffect* next);

    CEffect* effect = nullptr;
};

// Effects the effect owns, deleted in order, each entry cleared before the
// next is deleted (a destructor may look at the list).
class OwnedEffectList {
public:
    OwnedEffectList() = default;
    ~OwnedEffectList();
    OwnedEffectList(const OwnedEffectList&) = delete;
    OwnedEffectList& operator=(const OwnedEffectList&) = delete;

    std::vector<CEffect*> effects;
};

// One share of a mesh record that several effects may use: the record goes
// with its last holder.
using MeshReference = std::shared_ptr<EffectMesh>;

// One reference of a mesh object held directly; dropped on deletion (the
// object destroys its frames and animation controller at 0).
class MeshObject {
public:
    MeshObject() = default;
    ~MeshObject() { ReleaseModelRef(object); }
    MeshObject(const MeshObject&) = delete;
    MeshObject& operator=(const MeshObject&) = delete;

    graphics::D3DObject* object = nullptr;
};

// How long the field takes to come back to full level after an effect that
// darkened it.
inline constexpr double cleanup_fade_seconds = 1.0;

// Starts the field fade back to level 1.0 over 1 s, at once: what the
// iceberg, the catastrophe, the tempest and the special fire leave behind.
void SpawnCleanupFade();

// Starts that fade when the effect holding it is deleted, whether or not
// another such effect still runs.
class FieldFadeOnDelete {
public:
    FieldFadeOnDelete() = default;
    ~FieldFadeOnDelete() { SpawnCleanupFade(); }
    FieldFadeOnDelete(const FieldFadeOnDelete&) = delete;
    FieldFadeOnDelete& operator=(const FieldFadeOnDelete&) = delete;
};

}  // namespace efEffect
