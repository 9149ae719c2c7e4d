#include <gtest/gtest.h>
#include "editor/History.h"
TEST(History, Placeholder) { THistory h; EXPECT_TRUE(h.Current().isNull()); }
