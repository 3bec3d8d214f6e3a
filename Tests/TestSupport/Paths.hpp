#pragma once

// Where the tests find the committed fixtures and the shipped resources. The
// folders are compiled into one small object, not passed to every test file,
// so that test objects do not depend on where the checkout lives and the
// compile cache serves them to every checkout.

#include <filesystem>

namespace norvane::testing {

std::filesystem::path fixturesDir();
std::filesystem::path resourcesDir();

}  // namespace norvane::testing
