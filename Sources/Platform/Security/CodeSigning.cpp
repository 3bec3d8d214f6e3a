/*
 * Answers every code-signing operation with the `unimplemented` status whatever its arguments, and
 * the two creating operations carry no value, so a caller has to look at the status before using
 * the result.
 */
#include "Platform/Security/CodeSigning.hpp"

namespace norvane::Platform {

CodeSigning::Result<StaticCode> UnavailableCodeSigning::createStaticCode(
    const std::filesystem::path& /*bundle*/) {
    return {CodeSigningStatus::unimplemented, std::nullopt};
}

CodeSigning::Result<CodeRequirement> UnavailableCodeSigning::createRequirement(
    const std::string& /*text*/) {
    return {CodeSigningStatus::unimplemented, std::nullopt};
}

OSStatus UnavailableCodeSigning::checkValidity(const StaticCode& /*code*/,
                                               const CodeRequirement& /*requirement*/) {
    return CodeSigningStatus::unimplemented;
}

}  // namespace norvane::Platform
