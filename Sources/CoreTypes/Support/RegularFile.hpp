#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "CoreTypes/Error.hpp"

namespace norvane::CoreTypes {

/// Why a file could not be read as a regular file.
class RegularFileError final : public norvane::Error {
public:
    enum class Kind {
        /// Nothing by that name.
        missing,
        /// A FIFO, device, socket or folder: reading it could block or never end.
        notRegular,
        /// Larger than the reader's cap.
        tooLarge,
        /// Opening or reading failed; `code` holds the error number.
        unreadable,
    };

    RegularFileError(Kind kind, std::filesystem::path path, int code = 0,
                     std::size_t cap = 0)
        : kind_(kind), path_(std::move(path)), code_(code), cap_(cap) {}

    [[nodiscard]] Kind kind() const { return kind_; }
    [[nodiscard]] const std::filesystem::path& path() const { return path_; }
    [[nodiscard]] int code() const { return code_; }
    /// The file's name and what is wrong, e.g. "config.json is not a regular
    /// file" or "config.json is larger than 67108864 bytes".
    [[nodiscard]] std::string description() const override;

private:
    Kind kind_;
    std::filesystem::path path_;
    int code_;
    std::size_t cap_;
};

struct RegularFileOptions {
    /// Refuse a symbolic link as the last path component.
    bool noFollow = false;
};

/// Room a read leaves allocated past the contents' end, at least what
/// simdjson needs to parse the bytes in place.
inline constexpr std::size_t kRegularFileSlack = 64;

/// The whole contents of a regular file of at most `cap` bytes. The file is
/// opened without blocking and checked with fstat before anything is read, so
/// a FIFO, a device or a folder in a folder the user controls can never hang
/// or exhaust the reader. The string's capacity keeps kRegularFileSlack bytes
/// past the contents whenever the size fstat reported held. The contents go
/// into `buffer`'s storage, so that a caller reading one large file again and
/// again can hand back the last result and need no fresh memory cleared
/// first. Throws RegularFileError.
std::string readRegularFile(const std::filesystem::path& path, std::size_t cap,
                            RegularFileOptions options = {}, std::string buffer = {});

}  // namespace norvane::CoreTypes
