#pragma once

#include <optional>
#include <utility>

#include "CoreTypes/Protocols/ConfigStoring.hpp"

namespace norvane::CoreTypes {

/// A configuration held in memory, for screens drawn without a file.
class MemoryConfigStore final : public ConfigStoring {
public:
    explicit MemoryConfigStore(Config config) : config_(std::move(config)) {}
    ConfigLoadOutcome load() override { return {config_, std::nullopt, false}; }
    void save(const Config& config) override { config_ = config; }

private:
    Config config_;
};

}  // namespace norvane::CoreTypes
