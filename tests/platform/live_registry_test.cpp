#include "platform/live_registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

namespace {

using platform::live_registry_t;

// Objects made and dropped at random in phases of growth and of shrinking:
// the registry gives back exactly the live ones in the order made, and its
// list of references stays within twice the most ever alive at once (and
// the few it keeps before its first pruning) however many were made.
TEST(LiveRegistryTest, GivesTheLiveObjectsInOrderAndHoldsNoMoreThanTwiceThePeak) {
    live_registry_t<int> registry;
    std::vector<std::shared_ptr<int>> alive;  // in the order made
    std::size_t peak = 0;
    std::mt19937 rng(5);
    for (int step = 0; step < 5000; ++step) {
        const bool growing = (step / 700) % 2 == 0;
        const unsigned roll = rng() % 3;
        if (!alive.empty() && (growing ? roll == 0 : roll != 0)) {
            alive.erase(alive.begin() + std::ptrdiff_t(rng() % alive.size()));
        } else {
            alive.push_back(std::make_shared<int>(step));
            registry.add(alive.back());
            peak = std::max(peak, alive.size());
            ASSERT_LE(registry.held(), std::max(2 * peak, live_registry_t<int>::min_prune) + 1) << "step " << step;
        }
        if (step % 97 == 0) ASSERT_EQ(registry.live(), alive) << "step " << step;
    }
    EXPECT_EQ(registry.live(), alive);
    alive.clear();
    EXPECT_TRUE(registry.live().empty());
}

}  // namespace
