#pragma once

#include <QtWidgets/QWidget>
#include <optional>
#include <string>

#include "CoreTypes/Text/LocalizableText.hpp"

namespace norvane::DesignSystem::Views {

class NVLabel;
class NVSymbolView;

/// Heads a block of controls: an optional icon and the title, an optional
/// subtitle under it, and an optional accessory kept at the trailing edge,
/// at least 8 from the title. Announced as a heading; the accessory stays a
/// separate control.
class NVSectionHeader : public QWidget {
public:
    explicit NVSectionHeader(CoreTypes::LocalizableText title,
                             std::optional<CoreTypes::LocalizableText> subtitle = std::nullopt,
                             std::optional<std::string> systemImage = std::nullopt,
                             QWidget* accessory = nullptr, QWidget* parent = nullptr);

    [[nodiscard]] NVLabel* titleLabel() const { return title_; }
    [[nodiscard]] NVLabel* subtitleLabel() const { return subtitle_; }
    [[nodiscard]] NVSymbolView* icon() const { return icon_; }
    [[nodiscard]] QWidget* accessory() const { return accessory_; }

private:
    NVSymbolView* icon_ = nullptr;
    NVLabel* title_ = nullptr;
    NVLabel* subtitle_ = nullptr;
    QWidget* accessory_ = nullptr;
};

}  // namespace norvane::DesignSystem::Views
