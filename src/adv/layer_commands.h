// The scripts' commands on scene objects: animation commands queued and
// handed to an object (`_effect`), pictures patched into a layer (`_patch`),
// picture pages preloaded and shown (`_preload_animepage`,
// `_apply_animepage`), page animations described and played (`_setanime`,
// `_playanime`), sprite objects (`_sprite`), mask transitions (`_trans`) and
// idle calls of a layer (`_stand_free`). An empty object name means the
// current object (CurrentObjectName). Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "adv/scene_objects.h"

namespace adv {

// The commands `_effect` collects until a kind-0 call hands them to an object.
AnimationCommandList& PendingAnimationCommands();

// `_effect(kind, first, second, byte1, byte2, byte3, byte4, object, duration, easing)`.
void QueueAnimationCommand(std::int32_t kind, std::uint8_t byte1, std::uint8_t byte2, std::uint8_t byte3,
                           std::uint8_t byte4, std::u16string_view object, std::int32_t easing, double first,
                           double second, double duration);
// `_patch`: a picture of the "visual" folder ("..\name": of the data root)
// into the layer's texture at (x, y).
void PatchLayerPicture(std::u16string_view picture, std::u16string_view layer, std::int32_t x, std::int32_t y);
// `_preload_animepage`: the new page's index, -1 without the layer.
std::int32_t PreloadAnimePage(std::u16string_view picture, std::u16string_view layer, std::int32_t x,
                              std::int32_t y);
// Shows a preloaded page (`_apply_animepage` and the runner's page steps).
void ApplyAnimePage(CLayer& layer, std::int32_t index);
// The runner's page step.
void ShowAnimePage(CLayer& layer, std::int32_t page);
// `_setanime(animation, description, layer)`: steps parsed from the description appended.
void SetLayerAnime(std::string_view animation, std::string_view description, std::u16string_view layer);
// `_playanime`.
void PlayLayerAnime(CLayer& layer, std::string_view animation);
// `_sprite(object, file, x, y, animation, loop)`; x and y are fractions of
// the design screen.
void CreateSpriteObject(std::u16string_view file, std::u16string_view object, std::string_view animation, bool loop,
                        double x, double y);
// `_trans`.
void StartTransition(std::u16string_view object, std::u16string_view mask, float time);
// `_stand_free`.
void SetStandIdleCall(std::u16string_view layer, std::string_view function, double period);
// The animation runner's step reaches a pending screen-capture fade.
void AdvanceCaptureFade(double step);


// The sprite counter that names unnamed sprites ("sp%04d"), for the life of the process.
std::int32_t& SpriteCounter();

}  // namespace adv
