#pragma once

#include <QtWidgets/QWidget>
#include <functional>
#include <optional>

#include "CoreTypes/Text/LocalizableText.hpp"
#include "DesignSystem/Components/NVErrorBanner.hpp"

class QPushButton;
class QToolButton;

namespace norvane::DesignSystem::Views {

class NVLabel;
class NVSymbolView;

/// An inline notice on a card: the severity's icon and coloured leading
/// edge, a title, an optional message that wraps, and up to two buttons. It
/// holds no state: the caller decides what retrying and dismissing do, and
/// removes the banner (or not) when dismissed. Announced by its severity
/// word, with the title and message as its description.
class NVErrorBanner : public QWidget {
public:
    using Severity = DesignSystem::NVErrorBanner::Severity;

    NVErrorBanner(CoreTypes::LocalizableText title,
                  std::optional<CoreTypes::LocalizableText> message, Severity severity,
                  std::function<void()> onRetry = {}, std::function<void()> onDismiss = {},
                  QWidget* parent = nullptr);

    [[nodiscard]] Severity severity() const { return severity_; }
    [[nodiscard]] NVLabel* titleLabel() const { return title_; }
    /// Null without a message.
    [[nodiscard]] NVLabel* messageLabel() const { return message_; }
    /// Null without the matching action.
    [[nodiscard]] QPushButton* retryButton() const { return retry_; }
    [[nodiscard]] QToolButton* dismissButton() const { return dismiss_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void applyTexts();

    CoreTypes::LocalizableText titleText_;
    std::optional<CoreTypes::LocalizableText> messageText_;
    Severity severity_;
    NVSymbolView* icon_ = nullptr;
    NVLabel* title_ = nullptr;
    NVLabel* message_ = nullptr;
    QPushButton* retry_ = nullptr;
    QToolButton* dismiss_ = nullptr;
};

}  // namespace norvane::DesignSystem::Views
