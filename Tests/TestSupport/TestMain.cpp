// The main of every test program without Qt: GoogleTest in the tests' own
// environment, whoever runs it.

#include <gtest/gtest.h>

#include "TestSupport/TestEnvironment.hpp"

int main(int argc, char** argv) {
    norvane::testing::useTestEnvironment();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
