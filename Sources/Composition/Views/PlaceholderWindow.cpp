/*
 * Builds the empty state that fills a window in place of its views.
 */
#include "Composition/Views/PlaceholderWindow.hpp"

#include <utility>

#include "DesignSystem/Views/NVEmptyState.hpp"

namespace norvane::Composition::Views {

QWidget* placeholderContent(const CoreTypes::LocalizableText& title, std::string symbol) {
    auto* content = new DesignSystem::Views::NVEmptyState(
        CoreTypes::LocalizableText::verbatim(title.resolved()),
        CoreTypes::LocalizableText::verbatim("This window is not built yet."), std::move(symbol));
    // Without this a child widget leaves its background unpainted, and its parent shows through.
    content->setAutoFillBackground(true);
    // No parent was passed, so the caller takes ownership.
    return content;
}

}  // namespace norvane::Composition::Views
