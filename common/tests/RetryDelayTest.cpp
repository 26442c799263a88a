#include "RetryDelay.h"

#include <gtest/gtest.h>
#include <vector>

// Doubled after each failure up to the ceiling; a success starts over.
TEST(RetryDelay, DoublesToTheCeilingAndStartsOverAfterASuccess)
{
    RetryDelay delay(1000, 10000);
    std::vector<int> pauses;
    for (int i = 0; i < 6; ++i)
        pauses.push_back(delay.Next());
    EXPECT_EQ(pauses, (std::vector<int>{1000, 2000, 4000, 8000, 10000, 10000}));
    EXPECT_EQ(delay.Failures(), 6);
    delay.Reset();
    EXPECT_EQ(delay.Failures(), 0);
    EXPECT_EQ(delay.Next(), 1000);
    EXPECT_EQ(delay.Next(), 2000);
}
