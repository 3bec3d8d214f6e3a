// Loading and saving a large configuration (500 groups), and what a save costs
// next to the floor of durably writing a file of the same size: one fsync of
// the file, and the file plus its folder, the two flushes a save pays.
//
// The files go to NORVANE_BENCH_DIR when set, else the system's temporary
// folder; flush costs depend entirely on the disk behind it.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "CoreTypes/Model/Config.hpp"
#include "Persistence/ConfigStore.hpp"
#include "Persistence/WireConfig.hpp"

using namespace norvane::CoreTypes;
using namespace norvane::Persistence;
namespace fs = std::filesystem;

namespace {

Uuid numbered(int a, int b) {
    Uuid id;
    id.bytes[0] = static_cast<std::uint8_t>(a >> 8);
    id.bytes[1] = static_cast<std::uint8_t>(a);
    id.bytes[2] = static_cast<std::uint8_t>(b);
    id.bytes[6] = 0x40;
    id.bytes[8] = 0x80;
    return id;
}

Config largeConfig() {
    Config config;
    const DisplayRef panel = DisplayRef::physical("37D8832A-2D66-02CA-B9F7-8F30A301B230");
    for (int g = 0; g < 500; ++g) {
        DisplayGroup group;
        group.id = numbered(g, 0);
        group.name = "Group " + std::to_string(g);
        group.symbol = "display.2";
        group.mainDisplayRef = panel;
        group.includePhysicalDisplays = true;
        group.layout[panel] = Point{0, 0};
        for (int d = 1; d <= 2; ++d) {
            const VirtualDisplaySpec spec{.id = numbered(g, d),
                                          .name = "Display " + std::to_string(d),
                                          .pixelWidth = 3840,
                                          .pixelHeight = 2160,
                                          .refreshRate = 59.94,
                                          .hiDPI = true};
            group.displays.push_back(spec);
            const DisplayRef ref = DisplayRef::virtualDisplay(spec.id);
            group.layout[ref] = Point{1512.0 * d, 0};
            group.modes[ref] = DisplayModeInfo{3840, 2160, 1920, 1080, 59.94};
            group.protectedDisplays.insert(ref);
        }
        group.modifiedAt = Date{787000000.0 + g};
        config.groups.push_back(std::move(group));
    }
    return config;
}

/// A fresh folder for one benchmark, removed afterwards.
class BenchFolder {
public:
    BenchFolder() {
        const char* base = std::getenv("NORVANE_BENCH_DIR");
        std::string pattern =
            ((base != nullptr && *base != '\0') ? fs::path(base) : fs::temp_directory_path()) /
            "norvane-bench-XXXXXX";
        path_ = ::mkdtemp(pattern.data());
    }
    ~BenchFolder() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

const Config& config500() {
    static const Config config = largeConfig();
    return config;
}

void BM_Load500Groups(benchmark::State& state) {
    BenchFolder folder;
    ConfigStore store(folder.path());
    store.save(config500());
    for (auto _ : state) {
        benchmark::DoNotOptimize(store.load());
    }
    state.SetBytesProcessed(state.iterations() *
                            static_cast<std::int64_t>(fs::file_size(store.primaryURL())));
}
BENCHMARK(BM_Load500Groups)->Unit(benchmark::kMillisecond);

void BM_Save500Groups(benchmark::State& state) {
    BenchFolder folder;
    ConfigStore store(folder.path());
    store.save(config500());
    for (auto _ : state) {
        store.save(config500());
    }
    state.SetBytesProcessed(state.iterations() *
                            static_cast<std::int64_t>(fs::file_size(store.primaryURL())));
}
BENCHMARK(BM_Save500Groups)->Unit(benchmark::kMillisecond);

// The part of a save that is not file-system work.
void BM_Encode500Groups(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(WireConfig::encodeFile(config500()));
    }
}
BENCHMARK(BM_Encode500Groups)->Unit(benchmark::kMillisecond);

/// Rewrites a file as large as the saved configuration and flushes it; with
/// `andFolder`, flushes the folder too.
void flushFloor(benchmark::State& state, bool andFolder) {
    BenchFolder folder;
    const std::string bytes = WireConfig::encodeFile(config500());
    const fs::path file = folder.path() / "floor.json";
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    const int dir = ::open(folder.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (auto _ : state) {
        if (::pwrite(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()) ||
            ::fsync(fd) != 0 || (andFolder && ::fsync(dir) != 0)) {
            state.SkipWithError("write or fsync failed");
            break;
        }
    }
    ::close(dir);
    ::close(fd);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}

void BM_FsyncSameSizeFile(benchmark::State& state) {
    flushFloor(state, false);
}
BENCHMARK(BM_FsyncSameSizeFile)->Unit(benchmark::kMillisecond);

void BM_FsyncSameSizeFileAndFolder(benchmark::State& state) {
    flushFloor(state, true);
}
BENCHMARK(BM_FsyncSameSizeFileAndFolder)->Unit(benchmark::kMillisecond);

}  // namespace
