#pragma once

// Writing a UUID's text without allocating, for writers of large documents.

#include <cstddef>

#include "CoreTypes/Uuid.hpp"

namespace norvane::CoreTypes {

inline constexpr std::size_t kUuidTextLength = 36;

/// The text of Uuid::string() into `out`, which has room for kUuidTextLength bytes.
void writeUuidText(const Uuid& id, char* out);

}  // namespace norvane::CoreTypes
