#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace norvane::CoreTypes {

/// Every fixed name, place and number that identifies the product, so that
/// the app, the service and the command-line client agree on them.
struct AppIdentity {
    AppIdentity() = delete;

    static constexpr std::string_view name = "Norvane";
    static constexpr std::string_view bundleID = "net.norvane.app";
    static constexpr std::string_view urlScheme = "norvane";
    static constexpr std::string_view cliName = "nvctl";
    static constexpr std::string_view daemonName = "norvaned";
    /// The service's launchd label.
    static constexpr std::string_view daemonLabel = "net.norvane.daemon";
    /// `daemonLabel` + ".plist".
    static std::string daemonPlistName();
    /// The release manifest read by the app's own updater; absent only if the
    /// fixed address does not parse. Parsed once.
    static const std::optional<std::string>& updateManifestURL();
    /// The support folder with the "~" kept.
    static constexpr std::string_view supportDir = "~/Library/Application Support/Norvane";
    /// The reverse-DNS prefix that `bundleID` and `daemonLabel` extend.
    static constexpr std::string_view logSubsystem = "net.norvane";
    /// The vendor number of every virtual display we create (0x4E56, "NV").
    static constexpr std::uint32_t virtualDisplayVendorID = 20054;
    /// `supportDir` with "~" expanded to the running user's home folder
    /// ($HOME, else the password database). Does not create the folder.
    static std::filesystem::path supportDirectoryURL();
    /// The running user's home folder: $HOME, else the password database.
    static std::filesystem::path homeDirectoryURL();
};

}  // namespace norvane::CoreTypes
