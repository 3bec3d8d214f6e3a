#pragma once

#include <string>

#include "CoreTypes/Text/LocalizableText.hpp"

class QWidget;

namespace norvane::Composition::Views {

/// The content of a window whose views are not built yet: its title, a line
/// that says so, and its symbol.
QWidget* placeholderContent(const CoreTypes::LocalizableText& title, std::string symbol);

}  // namespace norvane::Composition::Views
