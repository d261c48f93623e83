// Random 128-bit identifiers from one process-wide generator. Every random
// engine of the game is seeded from here.
#pragma once

#include <cstdint>

struct random_id128_t {
    std::uint32_t words[4];
};

// Safe from any thread and during start-up initialisation: the generator
// and its lock are made on first use. A word that comes out 0 is drawn
// again, up to four times, so seeds are practically never 0.
random_id128_t MakeRandomId128();
