/*
 * Runs saturatingAdd and saturatingSubtract over one table of pairs that includes both limits.
 */
#include "base/Saturating.h"

#include <gtest/gtest.h>

TEST(Saturating, ClampsAtTheEndsOfSixtyFourBitsInsteadOfWrapping) {
    constexpr qint64 max = std::numeric_limits<qint64>::max();
    constexpr qint64 min = std::numeric_limits<qint64>::min();
    // In the last row −1 − min is exactly max and fits, while −1 + min would pass the lower end
    // and stays at min.
    const struct {
        qint64 a, b, sum, difference;
    } cases[] = {
        {7, 5, 12, 2},           {-7, 5, -2, -12},
        {max, 1, max, max - 1},  {max, -1, max - 1, max},
        {min, -1, min, min + 1}, {min, 1, min + 1, min},
        {max, max, max, 0},      {min, min, min, 0},
        {0, min, min, max}, // −min is one past max
        {-1, min, min, max},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << ", " << c.b);
        EXPECT_EQ(saturatingAdd(c.a, c.b), c.sum);
        EXPECT_EQ(saturatingSubtract(c.a, c.b), c.difference);
    }
}
