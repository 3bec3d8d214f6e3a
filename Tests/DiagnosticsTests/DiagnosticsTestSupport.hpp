/*
 * Gives the diagnostics tests displays, config and logs held in memory, and helpers that write and
 * read real files. Each fake answers from its public fields, or throws a copy of `error` while one
 * is set, so a test arranges a case by assigning fields before the call. The exporter and stager
 * hold the fakes by shared pointer, so a test can still change them after building one.
 */
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CoreTypes/Errors/DiagnosticsError.hpp"
#include "CoreTypes/Errors/PersistenceError.hpp"
#include "CoreTypes/Protocols/ConfigStoring.hpp"
#include "CoreTypes/Protocols/DisplayProviding.hpp"
#include "CoreTypesTests/TempFolder.hpp"
#include "Diagnostics/LogSnapshotReading.hpp"

namespace norvane::Diagnostics::testing {

using norvane::testing::TempFolder;

/// 2024-05-01 12:34:56 UTC.
inline const CoreTypes::Date kExportInstant = CoreTypes::Date::fromUnixSeconds(1714566896);

class FakeDisplays final : public CoreTypes::DisplayProviding {
public:
    CoreTypes::DisplayTopology snapshot() override {
        if (error) {
            throw *error;
        }
        return topology;
    }
    CoreTypes::Subscription<CoreTypes::DisplayTopology> changes() override {
        return broadcaster.subscribe();
    }
    std::vector<CoreTypes::DisplayModeInfo> availableModes(std::uint32_t) override { return {}; }
    void apply(const CoreTypes::LayoutPlan&, std::stop_token) override {}

    CoreTypes::DisplayTopology topology;
    std::optional<CoreTypes::DisplayError> error;
    CoreTypes::Broadcaster<CoreTypes::DisplayTopology> broadcaster;
};

class FakeConfigStore final : public CoreTypes::ConfigStoring {
public:
    CoreTypes::ConfigLoadOutcome load() override {
        if (error) {
            throw *error;
        }
        return outcome;
    }
    // Replaces the config that load() returns next, but leaves the rest of the outcome, such as a
    // recovery note, as it was.
    void save(const CoreTypes::Config& config) override { outcome.config = config; }

    CoreTypes::ConfigLoadOutcome outcome;
    std::optional<CoreTypes::PersistenceError> error;
};

class FakeLogs final : public LogSnapshotReading {
public:
    std::string recentLogText(CoreTypes::Date since) override {
        // Noted before the throw, so a failed read also shows which start date was asked for.
        asked.push_back(since);
        if (error) {
            throw *error;
        }
        return text;
    }

    std::string text = "2024-05-01T12:00:00.000Z  app  INFO   started";
    std::optional<CoreTypes::DiagnosticsError> error;
    std::vector<CoreTypes::Date> asked;
};

inline void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    // The unnamed stream closes at the end of the statement, so the bytes are written before the
    // function returns. An existing file is replaced.
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string readFile(const std::filesystem::path& path) {
    // A file that cannot be opened reads as empty; check that it exists where the difference
    // matters.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

/// A file of `size` bytes, made sparse so that large ones cost nothing.
inline void writeSizedFile(const std::filesystem::path& path, std::uintmax_t size) {
    writeFile(path, "");
    std::filesystem::resize_file(path, size);
}

}  // namespace norvane::Diagnostics::testing
