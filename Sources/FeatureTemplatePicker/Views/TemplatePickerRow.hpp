#pragma once

#include <QtWidgets/QAbstractButton>
#include <functional>
#include <optional>
#include <string>

#include "CoreTypes/Model/CatalogEntry.hpp"
#include "CoreTypes/Model/LiveDisplay.hpp"
#include "CoreTypes/Text/LocalizableText.hpp"
#include "DesignSystem/Views/NVSurface.hpp"

namespace norvane::FeatureTemplatePicker::Views {

/// One choice of the picker: icon, title, detail line and an optional
/// warning badge, painted without child widgets so that a whole catalogue of
/// rows is cheap to build. The pointer over an enabled row lights it up; a
/// disabled row never does.
class TemplatePickerRow : public QAbstractButton {
public:
    struct Content {
        std::string systemImage;
        std::string title;
        std::string detail;
        std::optional<CoreTypes::LocalizableText> caveat{};
        std::optional<CoreTypes::LocalizableText> caveatExplanation{};
        bool isEnabled = true;
    };

    TemplatePickerRow(Content content, std::function<void()> action, QWidget* parent = nullptr);

    [[nodiscard]] const Content& content() const { return content_; }
    [[nodiscard]] bool isHovered() const { return hovered_; }

    /// Where each part is drawn at the row's current size.
    struct Face {
        QRectF icon;
        QString title;
        QRectF titleRect;
        QString detail;
        QRectF detailRect;
        QString badge;  // empty without a caveat
        QRectF badgeIcon;
        QRectF badgeText;
    };
    [[nodiscard]] Face face() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void setHovered(bool hovered);
    void updateAccessibility();

    Content content_;
    std::function<void()> action_;
    DesignSystem::Views::NVSelectionRing ring_;
    bool hovered_ = false;
};

/// A catalogue entry as a row; an unverified one carries its caveat.
class CatalogEntryRow : public TemplatePickerRow {
public:
    CatalogEntryRow(CoreTypes::CatalogEntry entry, std::function<void()> action,
                    QWidget* parent = nullptr);
    [[nodiscard]] const CoreTypes::CatalogEntry& entry() const { return entry_; }

private:
    CoreTypes::CatalogEntry entry_;
};

/// A connected display as a row; one without a usable mode is disabled.
class CloneDisplayRow : public TemplatePickerRow {
public:
    CloneDisplayRow(CoreTypes::LiveDisplay display, std::function<void()> action,
                    QWidget* parent = nullptr);
    [[nodiscard]] const CoreTypes::LiveDisplay& display() const { return display_; }

private:
    CoreTypes::LiveDisplay display_;
};

/// The symbol of a catalogue family, in the rows and the section headers.
std::string_view familySymbol(CoreTypes::CatalogFamily family);

}  // namespace norvane::FeatureTemplatePicker::Views
