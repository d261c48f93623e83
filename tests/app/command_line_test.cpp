/*
 * Checks how command-line options are read and that a given seed makes a run repeatable. The
 * parsing tests pass argument lists to the parser and compare the parsed values or the exact error
 * text. The seed test draws the program's seeds after seeding the generator, then compares runs
 * with equal and different seeds. Those seeds are global, so the test puts the old ones back.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "olib/program_globals.h"
#include "olib/random_id.h"

namespace {

bool parse(std::vector<const char*> args, shell::command_line_t& out, std::string& error) {
    // The list holds only options, without a program name in front, so parsing starts at its first
    // element.
    return shell::ParseCommandLine(static_cast<int>(args.size()), args.data(), out, error);
}

TEST(CommandLine, ReadsTheSeedBesideTheShellOptions) {
    shell::command_line_t out;
    std::string error;
    ASSERT_TRUE(parse({"--frames", "30", "--seed", "4294967295", "--frame-step", "0.5"}, out, error)) << error;
    ASSERT_TRUE(out.seed.has_value());
    // 4294967295 is the largest 32-bit unsigned value, so the top of the range must come through
    // unchanged.
    EXPECT_EQ(*out.seed, 4294967295u);
    EXPECT_EQ(out.shell.frames, 30);
    EXPECT_EQ(out.shell.frame_step, 0.5);

    shell::command_line_t none;
    ASSERT_TRUE(parse({}, none, error));
    EXPECT_FALSE(none.seed.has_value());
    // Without the option frames stays at -1, which keeps it distinct from any count a user can
    // give.
    EXPECT_EQ(none.shell.frames, -1);
}

TEST(CommandLine, RefusesBadValuesAndUnknownOptions) {
    struct row_t {
        std::vector<const char*> args;
        std::string error;
    };
    // The text ends with an opening quote, and each row adds its own value and the closing one.
    const std::string seed_error = "halvorine: --seed takes a whole number from 0 to 4294967295, not \"";
    const row_t rows[] = {
        {{"--seed", "4294967296"}, seed_error + "4294967296\""},
        {{"--seed", "-1"}, seed_error + "-1\""},
        {{"--seed", "+5"}, seed_error + "+5\""},
        {{"--seed", "12x"}, seed_error + "12x\""},
        {{"--seed", ""}, seed_error + "\""},
        {{"--seed"}, shell::command_line_usage},
        {{"--frames", "-2"}, "halvorine: --frames takes a whole number, not \"-2\""},
        {{"--view", "../x"}, "halvorine: --view takes a name of letters, digits, '_' and '-', not \"../x\""},
        {{"--frame-step", "0"}, "halvorine: --frame-step takes seconds above 0 and at most 1, not \"0\""},
        {{"--speed", "2"}, shell::command_line_usage},
    };
    for (const row_t& row : rows) {
        SCOPED_TRACE(row.error);
        shell::command_line_t out;
        std::string error;
        EXPECT_FALSE(parse(row.args, out, error));
        EXPECT_EQ(error, row.error);
    }
}

// The seeds start-up draws after a given seed.
orvik::globals::random_seeds_t seeds_after(std::uint32_t seed) {
    // Seeding must come before the draw, since the draw takes its numbers from the generator
    // seeded here.
    SeedRandomIds(seed);
    orvik::globals::DrawRandomSeeds();
    return orvik::globals::RandomSeeds();
}

TEST(CommandLine, OneSeedGivesTheSameRunSeeds) {
    const orvik::globals::random_seeds_t saved = orvik::globals::RandomSeeds();
    const auto first = seeds_after(42);
    const auto again = seeds_after(42);
    const auto other = seeds_after(43);
    // The saved seeds go back before the checks, so a failing comparison cannot leave changed
    // seeds behind.
    orvik::globals::RandomSeeds() = saved;

    EXPECT_EQ(first.battle, again.battle);
    EXPECT_EQ(first.pulse, again.pulse);
    EXPECT_EQ(first.multi_hit, again.multi_hit);
    EXPECT_EQ(first.voice, again.voice);
    EXPECT_EQ(first.units, again.units);
    EXPECT_NE(first.battle, other.battle);
    EXPECT_NE(first.units, other.units);
}

}  // namespace
