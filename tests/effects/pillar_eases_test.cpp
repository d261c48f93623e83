// The pillar skills' easing curve: its rise, hold and fall.
#include <gtest/gtest.h>

#include "effects/skills/pillar_eases.h"

namespace {

TEST(PillarEasesTest, TheTrapezoidRisesHoldsAndFalls) {
    struct row_t {
        double u;
        float value;
    };
    for (const row_t row : {row_t{0, 0}, row_t{0.025, 0.5f}, row_t{0.05, 1}, row_t{0.4, 1}, row_t{0.7, 1},
                            row_t{0.85, 0.5f}, row_t{1, 0}}) {
        SCOPED_TRACE(row.u);
        EXPECT_NEAR(efEffect::EaseTrapezoid70(row.u), row.value, 1e-6f);
    }
}

}  // namespace
