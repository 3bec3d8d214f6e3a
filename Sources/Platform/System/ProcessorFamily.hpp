#pragma once

#include <optional>

#include "CoreTypes/Coding/Json.hpp"

namespace norvane::Platform {

/// The processor architecture of a machine, as the hardware reports it.
enum class ProcessorFamily {
    x86_64,
    arm64,
};

/// The family of the machine this process runs on.
ProcessorFamily hostProcessorFamily();

/// The "system" section of a machine description: "processorFamily" is
/// "arm64" or "x86_64"; nothing when the key is absent. Throws DecodingError.
std::optional<ProcessorFamily> decodeProcessorFamily(const CoreTypes::Json& section);

}  // namespace norvane::Platform
