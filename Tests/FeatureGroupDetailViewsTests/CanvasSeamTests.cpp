#include <gtest/gtest.h>

TEST(CanvasSeam, Builds) {}
