#pragma once

#include <QtWidgets/QWidget>
#include <functional>
#include <string>

#include "CoreTypes/Text/LocalizableText.hpp"
#include "DesignSystem/Views/NVSurface.hpp"

class QLineEdit;
class QToolButton;

namespace norvane::DesignSystem::Views {
class NVLabel;
class NVSymbolView;
}  // namespace norvane::DesignSystem::Views

namespace norvane::FeatureTemplatePicker::Views {

/// The picker's search box: a symbol, a frameless field and, while there is
/// text (a space counts), a clear button, on one bordered card. It neither
/// searches nor clears: edits and the clear button are reported, and the
/// owner sets the text it should show.
class TemplatePickerSearchField : public DesignSystem::Views::NVSurface {
public:
    struct Callbacks {
        std::function<void(std::string)> onEdit;
        std::function<void()> onClear;
        std::function<void(bool)> onFocusChanged;
    };

    explicit TemplatePickerSearchField(Callbacks callbacks, QWidget* parent = nullptr);

    /// Shows `text`; the field is left alone when it already holds it, so
    /// typing keeps its cursor.
    void setText(const std::string& text);
    [[nodiscard]] std::string text() const;

    void setFocused(bool focused);
    [[nodiscard]] bool isFocused() const;

    [[nodiscard]] QLineEdit* field() const { return field_; }
    [[nodiscard]] QToolButton* clearButton() const { return clear_; }
    /// Whether the clear button is offered (it may still be fading out).
    [[nodiscard]] bool offersClear() const { return offersClear_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void followText();
    void tintClearButton();

    Callbacks callbacks_;
    QLineEdit* field_ = nullptr;
    QToolButton* clear_ = nullptr;
    bool offersClear_ = false;
};

/// A short notice in place of a list that could not be read: an info
/// symbol and the message, in the subtitle font and secondary colour.
class TemplatePickerNotice : public QWidget {
public:
    explicit TemplatePickerNotice(CoreTypes::LocalizableText message, QWidget* parent = nullptr);

    void setMessage(CoreTypes::LocalizableText message);
    [[nodiscard]] DesignSystem::Views::NVLabel* label() const { return label_; }
    [[nodiscard]] DesignSystem::Views::NVSymbolView* icon() const { return icon_; }

private:
    DesignSystem::Views::NVSymbolView* icon_ = nullptr;
    DesignSystem::Views::NVLabel* label_ = nullptr;
};

}  // namespace norvane::FeatureTemplatePicker::Views
