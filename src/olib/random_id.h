// Random 128-bit identifiers from one process-wide generator: a 32-bit
// Mersenne Twister seeded once from the system's cryptographic source and
// warmed up before use. Every random engine of the game is seeded from here.
#pragma once

#include <cstdint>
#include <random>

struct random_id128_t {
    std::uint32_t words[4];
};

// Outputs thrown away after seeding.
inline constexpr int random_id_warm_up = 100;

// A generator seeded with the given value and warmed up.
std::mt19937 MakeRandomIdEngine(std::uint32_t seed);

// Four draws, the first into word 3 and the last into word 0; then each word
// that came out 0 is drawn again, word 0 first, up to four times, so seeds
// are practically never 0.
template <typename Engine>
random_id128_t DrawRandomId128(Engine& engine) {
    random_id128_t id{};
    for (int i = 3; i >= 0; --i) id.words[i] = static_cast<std::uint32_t>(engine());
    for (auto& word : id.words)
        for (int retry = 0; word == 0 && retry < 4; ++retry) word = static_cast<std::uint32_t>(engine());
    return id;
}

// Safe from any thread and during start-up initialisation: the generator
// and its lock are made on first use.
random_id128_t MakeRandomId128();

// Replaces the process-wide generator with one seeded with the value, so
// that every identifier drawn afterwards, and every engine seeded from
// them, repeats from run to run (a replay). Call it before the start-up
// draws the run's seeds.
void SeedRandomIds(std::uint32_t seed);
