// Sprite-animation files from arbitrary bytes: what reads is built into
// sprite data (scripts compiled, no textures or sounds) and every animation
// is played a little, forward and past its end, looping and not.
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "fuzz_quiet_log.h"
#include "graphics/sprite.h"
#include "graphics/sprite_file.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::quiet_log();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string error;
    const auto file = graphics::ReadSpriteFile(std::span<const std::uint8_t>(data, size), error);
    if (!file) return 0;
    auto* sprite_data = new graphics::SpriteData();
    if (!graphics::BuildSpriteData(*file, *sprite_data, nullptr)) {
        sprite_data->Release();
        return 0;
    }
    if (sprite_data->commands.size() * 2 > graphics::sprite_command_block_bytes) __builtin_trap();
    graphics::ISprite sprite;
    sprite.data = sprite_data;
    for (const auto& animation : sprite_data->animations) {
        for (std::uint32_t flags : {graphics::sprite_flag::playing, graphics::sprite_flag::playing | graphics::sprite_flag::loop}) {
            sprite.StartAnimation(&animation, flags, 0.01);
            for (double step : {0.016, 0.5, 0.0, 3.0}) sprite.Advance(step);
        }
    }
    return 0;
}
