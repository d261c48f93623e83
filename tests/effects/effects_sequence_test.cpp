// The effects view's sequence with a cell pulse in place of an id: built
// as the battle builds it, its smoke ring on, turned to its second code
// halfway through its turn, logged by its codes and not counted as an id.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "catalogue_fixture.h"
#include "effects/blocks/pulse.h"
#include "effects/effects_sequence.h"

namespace {

using EffectsSequenceTest = effects_test::catalogue_test_t;

TEST_F(EffectsSequenceTest, APulseTurnChangesHandsHalfwayAndIsNoId) {
    std::vector<std::string> lines;
    const auto log = [&lines](std::string_view text) { lines.emplace_back(text); };
    const nlohmann::json entry = nlohmann::json::parse(
        R"({"kind": "effects", "sequence": {"ids": [{"pulse": 10, "recolour": 11, "smoke": true, "scale": 2,
             "seconds": 1}]}})");
    auto item = effects::MakeEffectSequence(entry, log);
    ASSERT_NE(item, nullptr);
    item->update(0.1);  // starts the turn
    efEffect::CPulse* pulse = nullptr;
    for (CEffect* e : Effects().entries)
        if (auto* p = dynamic_cast<efEffect::CPulse*>(e)) pulse = p;
    ASSERT_NE(pulse, nullptr);
    EXPECT_EQ(pulse->active, 1);
    for (int i = 0; i < 4; ++i) item->update(0.1);
    EXPECT_EQ(pulse->colour_code, 10);
    item->update(0.1);
    EXPECT_EQ(pulse->colour_code, 11) << "halfway";
    EXPECT_EQ(cue_names(), std::vector<std::string>{"ef70z2"}) << "one change of hands";
    for (int i = 0; i < 6; ++i) item->update(0.1);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "a sequence of 1 ids");
    EXPECT_EQ(lines[1].rfind("pulse 10 to 11 CPulse, at most ", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2], "0 ids in turn, 0 stand-ins, 0 placeholders");
    EXPECT_EQ(lines[3], "table empty");
}

}  // namespace
