#pragma once

#include <QtWidgets/QWidget>
#include <optional>
#include <string>

#include "CoreTypes/Text/LocalizableText.hpp"

class QPushButton;

namespace norvane::DesignSystem::Views {

class NVLabel;
class NVSymbolView;

/// Fills an area that has nothing to show: a large symbol, a headline, an
/// optional explanation and an optional call to action. A push button given
/// as the action becomes the default (prominent) button.
class NVEmptyState : public QWidget {
public:
    NVEmptyState(CoreTypes::LocalizableText title,
                 std::optional<CoreTypes::LocalizableText> message, std::string systemImage,
                 QWidget* action = nullptr, QWidget* parent = nullptr);

    [[nodiscard]] NVLabel* titleLabel() const { return title_; }
    /// Null without a message.
    [[nodiscard]] NVLabel* messageLabel() const { return message_; }
    /// Null without an action.
    [[nodiscard]] QWidget* action() const { return action_; }

private:
    NVSymbolView* icon_ = nullptr;
    NVLabel* title_ = nullptr;
    NVLabel* message_ = nullptr;
    QWidget* action_ = nullptr;
};

}  // namespace norvane::DesignSystem::Views
