#pragma once

#include <filesystem>

#include "CoreTypes/Errors/DiagnosticsError.hpp"

namespace norvane::CoreTypes {

/// Writes support bundles.
class DiagnosticsExporting {
public:
    virtual ~DiagnosticsExporting() = default;

    /// Writes one support bundle into `folder`, never replacing an existing
    /// file, and returns the file written. Blocks: call it off the main
    /// thread. Throws DiagnosticsError (exportFailed) on any failure.
    virtual std::filesystem::path exportBundle(const std::filesystem::path& folder) = 0;
};

}  // namespace norvane::CoreTypes
