// Loading and saving a large configuration (500 groups), each beside its
// floor:
// - a save next to durably writing the same bytes to a new temporary file
//   that replaces the old one, with the file's and the folder's flush, the two
//   a save pays (and, for comparison, the same flushes rewriting one file in
//   place);
// - a load next to a bare parse of the same bytes into a document by simdjson
//   and by RapidJSON, the fastest JSON parsers the system offers (RapidJSON
//   only where its header compiles with this compiler; the run's context
//   says when it was left out).
// The coding through an nlohmann document, which saves and loads used before,
// is measured beside them. The "BesideFloor" pairs run a load or a save and
// its floor in turns and report their ratio, which holds steadier than two
// separate benchmarks on a shared machine.
//
// The files go to NORVANE_BENCH_DIR when set, else the temporary folder a
// test's would go to; flush costs depend entirely on the disk behind it.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#ifdef NORVANE_BENCH_RAPIDJSON
#include <rapidjson/document.h>
#endif
#include <simdjson.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "CoreTypes/Coding/JsonCoding.hpp"
#include "CoreTypes/Model/Config.hpp"
#include "Persistence/AtomicFileWriter.hpp"
#include "Persistence/ConfigFileFastPath.hpp"
#include "Persistence/ConfigStore.hpp"
#include "Persistence/WireConfig.hpp"
#include "TestSupport/FreshFolder.hpp"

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
        if (base == nullptr || *base == '\0') {
            path_ = norvane::testing::makeFreshFolder("norvane-bench-");
            return;
        }
        std::string pattern = (fs::path(base) / "norvane-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot make a folder in NORVANE_BENCH_DIR (" +
                                     std::string(base) + "): " + std::strerror(errno));
        }
        path_ = pattern;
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

const std::string& file500() {
    static const std::string text = WireConfig::encodeFile(config500());
    return text;
}

// The part of a save that is not file-system work.
void BM_Encode500Groups(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(WireConfig::encodeFile(config500()));
    }
}
BENCHMARK(BM_Encode500Groups)->Unit(benchmark::kMillisecond);

void BM_Encode500GroupsThroughDocument(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            writeJson(encodeJson(WireConfig(config500())), kConfigFileWriteOptions));
    }
}
BENCHMARK(BM_Encode500GroupsThroughDocument)->Unit(benchmark::kMillisecond);

// A load and a save as they were before the fast reader and writer: the
// same file-system work, the coding through an nlohmann document.
void BM_Load500GroupsThroughDocument(benchmark::State& state) {
    BenchFolder folder;
    ConfigStore store(folder.path());
    store.save(config500());
    const auto files = FileOperations::posix();
    for (auto _ : state) {
        const std::string bytes =
            files->read(store.primaryURL(), FileOperations::kConfigurationReadCap);
        benchmark::DoNotOptimize(decodeJsonText<WireConfig>(bytes).model());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(file500().size()));
}
BENCHMARK(BM_Load500GroupsThroughDocument)->Unit(benchmark::kMillisecond);

void BM_Save500GroupsThroughDocument(benchmark::State& state) {
    BenchFolder folder;
    ConfigStore store(folder.path());
    store.save(config500());
    const auto files = FileOperations::posix();
    for (auto _ : state) {
        AtomicFileWriter::write(
            writeJson(encodeJson(WireConfig(config500())), kConfigFileWriteOptions),
            store.primaryURL(), store.backupURL(), *files);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(file500().size()));
}
BENCHMARK(BM_Save500GroupsThroughDocument)->Unit(benchmark::kMillisecond);

// Load floors: the same bytes parsed into a document and nothing more.
void BM_ParseFloorSimdjson(benchmark::State& state) {
    simdjson::dom::parser parser;
    const simdjson::padded_string text(file500());
    for (auto _ : state) {
        simdjson::dom::element root;
        if (parser.parse(text).get(root) != simdjson::SUCCESS) {
            state.SkipWithError("simdjson refused the file");
            break;
        }
        benchmark::DoNotOptimize(root);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(file500().size()));
}
BENCHMARK(BM_ParseFloorSimdjson)->Unit(benchmark::kMillisecond);

// A dated backup's groups counted for the backup list, beside the parse floor
// above and a whole decode of the same bytes.
void BM_CountGroups500(benchmark::State& state) {
    std::string text = file500();
    text.reserve(text.size() + simdjson::SIMDJSON_PADDING);
    ConfigFileFastPath::GroupCounter counter;
    for (auto _ : state) {
        benchmark::DoNotOptimize(WireConfig::groupCountOfFile(text, counter));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(file500().size()));
}
BENCHMARK(BM_CountGroups500)->Unit(benchmark::kMillisecond);

void BM_Decode500(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(WireConfig::decodeFile(file500()));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(file500().size()));
}
BENCHMARK(BM_Decode500)->Unit(benchmark::kMillisecond);

#ifdef NORVANE_BENCH_RAPIDJSON
void BM_ParseFloorRapidJSON(benchmark::State& state) {
    const std::string& text = file500();
    for (auto _ : state) {
        rapidjson::Document document;
        document.Parse(text.data(), text.size());
        if (document.HasParseError()) {
            state.SkipWithError("RapidJSON refused the file");
            break;
        }
        benchmark::DoNotOptimize(document);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ParseFloorRapidJSON)->Unit(benchmark::kMillisecond);
#else
// Printed with the run's context, ahead of the figures.
[[maybe_unused]] const bool rapidJsonLeftOut = [] {
    benchmark::AddCustomContext(
        "BM_ParseFloorRapidJSON",
        "left out: this system has no RapidJSON header that compiles with this compiler");
    return true;
}();
#endif

/// Rewrites a file as large as the saved configuration and flushes it; with
/// `andFolder`, flushes the folder too.
void flushFloor(benchmark::State& state, bool andFolder) {
    BenchFolder folder;
    const std::string& bytes = file500();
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

/// One save floor: the bytes into a new temporary file, flushed, renamed
/// over `file` and the folder flushed, as a save does without its coding.
bool writeFloor(const std::string& bytes, const fs::path& temporary, const fs::path& file,
                int folder) {
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    return fd >= 0 &&
           ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) &&
           ::fsync(fd) == 0 && ::close(fd) == 0 && ::rename(temporary.c_str(), file.c_str()) == 0 &&
           ::fsync(folder) == 0;
}

void BM_SaveFloorTemporaryFile(benchmark::State& state) {
    BenchFolder folder;
    const std::string& bytes = file500();
    const fs::path file = folder.path() / "floor.json";
    const fs::path temporary = folder.path() / ".floor.json.tmp";
    const int dir = ::open(folder.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (auto _ : state) {
        if (!writeFloor(bytes, temporary, file, dir)) {
            state.SkipWithError("write, fsync or rename failed");
            break;
        }
    }
    ::close(dir);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_SaveFloorTemporaryFile)->Unit(benchmark::kMillisecond);

/// Runs `subject` and `floor` in turns, each timed, the order swapped every
/// iteration, so that both meet the same machine: a disk's fsync time and
/// this kind of machine's core speed drift by more than the difference
/// measured, and two benchmarks run a minute apart need not see the same.
/// The iteration time is the subject's; the counters give the floor's mean
/// and the subject's total over the floor's.
template <class Subject, class Floor>
void besideFloor(benchmark::State& state, Subject subject, Floor floor) {
    using Clock = std::chrono::steady_clock;
    const auto timed = [](auto& step) {
        const auto start = Clock::now();
        step();
        return std::chrono::duration<double>(Clock::now() - start).count();
    };
    double subjectSeconds = 0;
    double floorSeconds = 0;
    bool subjectFirst = true;
    for (auto _ : state) {
        double s = 0;
        if (subjectFirst) {
            s = timed(subject);
            floorSeconds += timed(floor);
        } else {
            floorSeconds += timed(floor);
            s = timed(subject);
        }
        subjectFirst = !subjectFirst;
        subjectSeconds += s;
        state.SetIterationTime(s);
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["floor_ms"] = floorSeconds * 1e3 / n;
    state.counters["per_floor"] = subjectSeconds / floorSeconds;
}

void BM_SaveBesideFloor(benchmark::State& state) {
    BenchFolder folder;
    ConfigStore store(folder.path());
    store.save(config500());
    BenchFolder floorFolder;
    const std::string& bytes = file500();
    const fs::path file = floorFolder.path() / "floor.json";
    const fs::path temporary = floorFolder.path() / ".floor.json.tmp";
    const int dir = ::open(floorFolder.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    bool failed = false;
    besideFloor(
        state, [&] { store.save(config500()); },
        [&] { failed = failed || !writeFloor(bytes, temporary, file, dir); });
    ::close(dir);
    if (failed) {
        state.SkipWithError("write, fsync or rename failed");
    }
}
BENCHMARK(BM_SaveBesideFloor)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_LoadBesideFloor(benchmark::State& state) {
    BenchFolder folder;
    ConfigStore store(folder.path());
    store.save(config500());
    simdjson::dom::parser parser;
    const simdjson::padded_string text(file500());
    bool failed = false;
    besideFloor(
        state, [&] { benchmark::DoNotOptimize(store.load()); },
        [&] {
            simdjson::dom::element root;
            failed = failed || parser.parse(text).get(root) != simdjson::SUCCESS;
            benchmark::DoNotOptimize(root);
        });
    if (failed) {
        state.SkipWithError("simdjson refused the file");
    }
}
BENCHMARK(BM_LoadBesideFloor)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
