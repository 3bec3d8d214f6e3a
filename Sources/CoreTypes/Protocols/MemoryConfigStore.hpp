#pragma once

#include <optional>
#include <utility>

#include "CoreTypes/Protocols/ConfigStoring.hpp"

namespace norvane::CoreTypes {

/// A configuration held in memory, for screens drawn without a file. With a
/// failure, every load and save throws it, as a store that cannot be read.
class MemoryConfigStore final : public ConfigStoring {
public:
    explicit MemoryConfigStore(Config config,
                               std::optional<PersistenceError> failure = std::nullopt)
        : config_(std::move(config)), failure_(std::move(failure)) {}
    ConfigLoadOutcome load() override {
        if (failure_) {
            throw *failure_;
        }
        return {config_, std::nullopt, false};
    }
    void save(const Config& config) override {
        if (failure_) {
            throw *failure_;
        }
        config_ = config;
    }

private:
    Config config_;
    std::optional<PersistenceError> failure_;
};

}  // namespace norvane::CoreTypes
