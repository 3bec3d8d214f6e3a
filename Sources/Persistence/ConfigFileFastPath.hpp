#pragma once

// The configuration file written and read without a document in between.
// A save writes the whole file and a load reads it on every outside change,
// so these run often on files of hundreds of groups. WireConfig stays the
// definition of the file: it uses these where they can vouch for the result
// and its general path everywhere else, so the bytes written, the values read
// and every error text are the same either way.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "CoreTypes/Model/Config.hpp"

namespace norvane::Persistence::ConfigFileFastPath {

/// The file's text as WireConfig::encodeFile writes it. Throws
/// CoreTypes::EncodingError, without a path, for a non-finite number; the
/// general path names where it is. The text may be written into `buffer`'s
/// storage.
std::string write(const CoreTypes::Config& config, std::string buffer = {});

/// Whether write() spells dates as the general path does right now (it
/// writes and reads seconds only).
bool handlesDates();

/// The configuration of a document of schema version `schemaVersion`, when
/// the text is one that WireConfig::decodeFile reads into exactly this value;
/// nothing when the fast reader cannot tell, for any reason: not JSON, another
/// schema version, a key given twice, a number outside the plain forms, a
/// value the general path would refuse. Never throws on any input.
std::optional<CoreTypes::Config> read(std::string_view text, std::int64_t schemaVersion);
/// The same, parsing the text in place when the string keeps room past its
/// end (as files read through CoreTypes::readRegularFile do).
std::optional<CoreTypes::Config> read(const std::string& text, std::int64_t schemaVersion);

/// Counts the groups read() finds in configuration texts, reading each as
/// read() does while keeping no more than one group at a time. What the
/// parsing needs stays with the counter from one text to the next, sized for
/// the largest, and goes with it: one counter for a run of files, so that
/// each file after the first needs no fresh memory.
class GroupCounter {
public:
    GroupCounter();
    ~GroupCounter();
    GroupCounter(const GroupCounter&) = delete;
    GroupCounter& operator=(const GroupCounter&) = delete;

    /// Nothing where read() gives nothing. The text is parsed in place when
    /// the string keeps room past its end.
    std::optional<std::size_t> count(const std::string& text, std::int64_t schemaVersion);

private:
    struct Parser;
    std::unique_ptr<Parser> parser_;
};

/// One text's count, by a counter of its own.
std::optional<std::size_t> countGroups(const std::string& text, std::int64_t schemaVersion);

}  // namespace norvane::Persistence::ConfigFileFastPath
