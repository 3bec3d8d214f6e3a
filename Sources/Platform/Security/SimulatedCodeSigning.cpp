/*
 * Simulates signature checks by content: registering a bundle files its signature under a digest
 * of the whole tree, and a validity check hashes the tree again and looks that digest up.
 * Requirement text is split into clauses twice, first to see that each one is known and later to
 * evaluate each against the signature found. Hashing is done before the mutex is taken, so slow
 * file reading does not hold up other callers.
 */
#include "Platform/Security/SimulatedCodeSigning.hpp"

#include <algorithm>
#include <fstream>
#include <functional>
#include <string_view>
#include <system_error>
#include <vector>

#include "Platform/Security/Digest.hpp"

namespace norvane::Platform {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kAnchor = "anchor apple generic";
constexpr std::string_view kIntermediateMarker =
    "certificate 1[field.1.2.840.113635.100.6.2.6] exists";
constexpr std::string_view kLeafMarker = "certificate leaf[field.1.2.840.113635.100.6.1.13] exists";
constexpr std::string_view kTeamPrefix = "certificate leaf[subject.OU] = \"";
constexpr std::string_view kNotarized = "notarized";

// The views point into the given text, which must outlive them. There is at least one clause:
// empty text gives a single empty clause, which does not compile.
std::vector<std::string_view> clausesOf(std::string_view text) {
    constexpr std::string_view separator = " and ";
    std::vector<std::string_view> clauses;
    for (;;) {
        const auto at = text.find(separator);
        clauses.push_back(text.substr(0, at));
        if (at == std::string_view::npos) {
            return clauses;
        }
        text.remove_prefix(at + separator.size());
    }
}

// The team a team clause names, or nothing when the clause is not one.
std::optional<std::string_view> teamOf(std::string_view clause) {
    // The prefix itself ends with a quote, so the prefix alone would pass the first two tests. The
    // size test rejects it; otherwise the length below would wrap round and yield an empty team.
    if (!clause.starts_with(kTeamPrefix) || !clause.ends_with('"') ||
        clause.size() < kTeamPrefix.size() + 1) {
        return std::nullopt;
    }
    const auto team = clause.substr(kTeamPrefix.size(), clause.size() - kTeamPrefix.size() - 1);
    // A further quote means that text follows the closed name, so this is not a plain team clause.
    if (team.find('"') != std::string_view::npos) {
        return std::nullopt;
    }
    return team;
}

bool compiles(std::string_view clause) {
    return clause == kAnchor || clause == kIntermediateMarker || clause == kLeafMarker ||
           clause == kNotarized || teamOf(clause).has_value();
}

bool satisfies(const SimulatedCodeSigning::Signature& signature, std::string_view clause) {
    if (clause == kNotarized) {
        return signature.notarised;
    }
    if (auto team = teamOf(clause)) {
        return signature.developerID && *team == signature.team;
    }
    // The anchor and both markers end up here, and so would an unknown clause, so the clauses
    // should have passed compiles() first.
    return signature.developerID;
}

// Only paths relative to the root are hashed, which gives a copy elsewhere the same digest.
void hashTree(Sha256& sha, const fs::path& root, const fs::path& relative) {
    std::vector<fs::path> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(root / relative, ec)) {
        names.push_back(entry.path().filename());
    }
    // Directory iteration has no specified order, and the digest must not depend on it.
    std::sort(names.begin(), names.end());
    for (const auto& name : names) {
        const auto item = relative / name;
        // Links are not followed: their target text is hashed instead, and a link back to a parent
        // folder cannot cause endless recursion.
        const auto status = fs::symlink_status(root / item, ec);
        sha.update(item.generic_string());
        // The length is given because a view made from the literal alone would stop at the zero
        // byte and be empty.
        sha.update(std::string_view("\0", 1));
        if (fs::is_symlink(status)) {
            sha.update("link:" + fs::read_symlink(root / item, ec).string());
        } else if (fs::is_directory(status)) {
            sha.update("folder");
            hashTree(sha, root, item);
        } else {
            std::ifstream in(root / item, std::ios::binary);
            std::string content((std::istreambuf_iterator<char>(in)), {});
            // The size comes before the content, as in "file:5:hello", so bytes inside a file
            // cannot pass for the start of another entry.
            sha.update("file:" + std::to_string(content.size()) + ":");
            sha.update(content);
        }
        sha.update(std::string_view("\0", 1));
    }
}

}  // namespace

std::string SimulatedCodeSigning::bundleDigest(const fs::path& bundle) {
    std::error_code ec;
    // A symbolic link to a folder is not a folder here, so it has no digest either.
    if (!fs::is_directory(fs::symlink_status(bundle, ec))) {
        return {};
    }
    Sha256 sha;
    hashTree(sha, bundle, {});
    return Sha256::hex(sha.finish());
}

void SimulatedCodeSigning::trust(const fs::path& bundle, Signature signature) {
    const auto digest = bundleDigest(bundle);
    std::lock_guard lock(mutex_);
    // A path without a digest is filed under the empty key, which checkValidity() refuses to
    // match. Registering the same contents again replaces the signature.
    trusted_[digest] = std::move(signature);
}

void SimulatedCodeSigning::failCreateStaticCode(std::optional<OSStatus> status) {
    std::lock_guard lock(mutex_);
    createFailure_ = status;
}

CodeSigning::Result<StaticCode> SimulatedCodeSigning::createStaticCode(const fs::path& bundle) {
    {
        std::lock_guard lock(mutex_);
        if (createFailure_) {
            return {*createFailure_, std::nullopt};
        }
    }
    std::error_code ec;
    // Only existence is tested. A plain file passes here and is reported as `codeUnsigned` by
    // checkValidity().
    if (!fs::exists(fs::symlink_status(bundle, ec))) {
        return {CodeSigningStatus::staticCodeNotFound, std::nullopt};
    }
    return {CodeSigningStatus::success, StaticCode{bundle}};
}

CodeSigning::Result<CodeRequirement> SimulatedCodeSigning::createRequirement(
    const std::string& text) {
    const auto clauses = clausesOf(text);
    if (!std::all_of(clauses.begin(), clauses.end(), compiles)) {
        return {CodeSigningStatus::requirementInvalid, std::nullopt};
    }
    return {CodeSigningStatus::success, CodeRequirement{text}};
}

OSStatus SimulatedCodeSigning::checkValidity(const StaticCode& code,
                                             const CodeRequirement& requirement) {
    const auto digest = bundleDigest(code.path);
    std::optional<Signature> signature;
    {
        std::lock_guard lock(mutex_);
        // A bundle changed after registration has another digest, so it counts as unsigned and not
        // as `signatureFailed`.
        if (auto it = trusted_.find(digest); it != trusted_.end() && !digest.empty()) {
            signature = it->second;
        }
    }
    if (!signature) {
        return CodeSigningStatus::codeUnsigned;
    }
    const auto clauses = clausesOf(requirement.text);
    const bool met = std::all_of(clauses.begin(), clauses.end(),
                                 [&](std::string_view c) { return satisfies(*signature, c); });
    return met ? CodeSigningStatus::success : CodeSigningStatus::requirementFailed;
}

}  // namespace norvane::Platform
