#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace norvane::Platform {

/// A status of the code-signing services; 0 is success.
using OSStatus = std::int32_t;

/// The statuses the code-signing services answer with.
struct CodeSigningStatus {
    CodeSigningStatus() = delete;
    static constexpr OSStatus success = 0;
    /// The facility does not exist on this machine.
    static constexpr OSStatus unimplemented = -4;
    /// The code does not satisfy the requirement.
    static constexpr OSStatus requirementFailed = -67050;
    /// The requirement text does not compile.
    static constexpr OSStatus requirementInvalid = -67052;
    /// The signature does not match the code (it was changed after signing).
    static constexpr OSStatus signatureFailed = -67061;
    /// The code carries no signature.
    static constexpr OSStatus codeUnsigned = -67062;
    /// Nothing lies at the path.
    static constexpr OSStatus staticCodeNotFound = -67068;
};

/// A bundle on disk as the services refer to it; read again at each check.
struct StaticCode {
    std::filesystem::path path;
};

/// A compiled requirement of the code-requirement language.
struct CodeRequirement {
    std::string text;
};

/// Static code-signing checks of a bundle on disk: an object for a path, a
/// requirement from its text, and a check of the one against the other,
/// each answering with a status. Thread-safe.
class CodeSigning {
public:
    template <class T>
    struct Result {
        OSStatus status = CodeSigningStatus::success;
        /// Present only with a zero status.
        std::optional<T> value;
    };

    virtual ~CodeSigning() = default;

    virtual Result<StaticCode> createStaticCode(const std::filesystem::path& bundle) = 0;
    virtual Result<CodeRequirement> createRequirement(const std::string& text) = 0;
    /// Validates the signature and evaluates the requirement.
    virtual OSStatus checkValidity(const StaticCode& code, const CodeRequirement& requirement) = 0;
};

/// Linux has no code-signing services: every operation fails closed with
/// `unimplemented`, so nothing downloaded is ever trusted.
class UnavailableCodeSigning final : public CodeSigning {
public:
    Result<StaticCode> createStaticCode(const std::filesystem::path& bundle) override;
    Result<CodeRequirement> createRequirement(const std::string& text) override;
    OSStatus checkValidity(const StaticCode& code, const CodeRequirement& requirement) override;
};

}  // namespace norvane::Platform
