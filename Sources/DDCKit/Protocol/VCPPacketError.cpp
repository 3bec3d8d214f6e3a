/*
 * Renders a rejected reply as short text by visiting the error's case, with the offending byte in
 * decimal where the case carries one.
 */
#include "DDCKit/Protocol/VCPPacketError.hpp"

#include "CoreTypes/Errors/ErrorTextForm.hpp"

namespace norvane::DDCKit {

std::string VCPPacketError::description() const {
    using namespace CoreTypes::ErrorTextForm;
    // Each alternative has its own branch and there is no catch-all, so a new case will not
    // compile until it is given text here.
    return std::visit(
        Overloaded{
            [](const UnexpectedOpcode& c) {
                return unlabelled("unexpectedOpcode", std::to_string(c.opcode));
            },
            [](const UnexpectedControl& c) {
                return unlabelled("unexpectedControl", std::to_string(c.code));
            },
            [](const DisplayRefused& c) {
                return labelled("displayRefused", {{"resultCode", std::to_string(c.resultCode)}});
            },
            [](const TooShort&) { return std::string("tooShort"); },
            [](const MalformedLength&) { return std::string("malformedLength"); },
            [](const Truncated&) { return std::string("truncated"); },
            [](const ChecksumMismatch&) { return std::string("checksumMismatch"); }},
        value());
}

}  // namespace norvane::DDCKit
