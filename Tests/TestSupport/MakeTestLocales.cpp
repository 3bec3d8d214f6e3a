// Makes every locale the tests make into the folder it is given, once per
// build folder, before the tests that use them (CTest's fixture
// test-locales): each costs seconds of processor time, which every test that
// made its own would pay again. They are made side by side. One that cannot
// be made is left to the tests, which then try themselves and say why.

#include <cstdio>
#include <exception>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "TestSupport/Locales.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: MakeTestLocales <folder>\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    const auto& names = norvane::testing::kTestLocales;
    std::vector<std::future<std::string>> making;
    for (const auto& name : names) {
        making.push_back(std::async(std::launch::async, [&folder, name] {
            return norvane::testing::defineLocale(folder, name);
        }));
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        std::string why;
        try {
            why = making[i].get();
        } catch (const std::exception& error) {
            why = error.what();
        }
        std::printf("%s: %s\n", names[i].c_str(), why.empty() ? "ready" : why.c_str());
    }
    return 0;
}
