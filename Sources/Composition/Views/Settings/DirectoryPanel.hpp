#pragma once

#include <filesystem>
#include <memory>
#include <optional>

class QFileDialog;

namespace norvane::Composition::Views {

/// The panel that asks for the folder a support bundle goes into: folders
/// only, one of them, confirmed by "Export Support Bundle…", starting in the
/// user's Downloads folder when there is one. Qt's own dialog rather than
/// the desktop's, so that it looks and reads the same everywhere, assistive
/// technology included.
std::unique_ptr<QFileDialog> makeDirectoryPanel();

/// Runs the panel modally; the chosen folder, or none when the user cancels.
/// Main thread.
std::optional<std::filesystem::path> presentDirectoryPanel();

}  // namespace norvane::Composition::Views
