// Saves configurations through a ConfigStore in a tight loop until it is
// killed; the crash test kills it at random moments.
//
//   config_save_loop <folder> <first tag>
//
// After each completed save it writes the tag just saved (8 bytes, native
// order) to standard output.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "Persistence/ConfigStore.hpp"
#include "PersistenceHelpers/SaveLoopConfigs.hpp"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: config_save_loop <folder> <first tag>\n");
        return 2;
    }
    norvane::Persistence::ConfigStore store(argv[1]);
    for (std::int64_t tag = std::strtoll(argv[2], nullptr, 10);; ++tag) {
        store.save(norvane::Persistence::testing::saveLoopConfig(tag));
        if (::write(STDOUT_FILENO, &tag, sizeof tag) != static_cast<ssize_t>(sizeof tag)) {
            return 1;
        }
    }
}
