#pragma once

#include <QtCore/QStringList>
#include <QtWidgets/QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "DesignSystem/Components/NVDisplayTile.hpp"
#include "DesignSystem/Views/NVSurface.hpp"

namespace norvane::DesignSystem::Views {

/// The card for one display: kind icon, name, optional detail and the main
/// and asleep badges. With an action it is a button (a click anywhere calls
/// it once); without one it does not react to clicks. It paints itself, so
/// assistive technology sees one element: named by the accessibility label
/// or the display's name, described by the spoken state.
class NVDisplayTile : public QWidget {
public:
    using Kind = DesignSystem::NVDisplayTile::Kind;
    using Model = DesignSystem::NVDisplayTile::Model;

    explicit NVDisplayTile(Model model, bool isSelected = false,
                           std::optional<std::string> accessibilityLabel = std::nullopt,
                           std::function<void()> action = {}, QWidget* parent = nullptr);

    void setModel(Model model);
    void setSelected(bool selected);
    void setAccessibilityLabel(std::optional<std::string> label);
    void setAction(std::function<void()> action);

    [[nodiscard]] const Model& model() const { return model_; }
    [[nodiscard]] bool isSelected() const { return selection_.isSelected(); }
    [[nodiscard]] bool isButton() const { return static_cast<bool>(action_); }
    /// 0.6 while the display sleeps (fading there), else 1.
    [[nodiscard]] qreal faceOpacity() const { return opacity_.value(); }

    /// Where each part of the face is drawn at the tile's current size.
    struct Badge {
        std::string symbol;
        QString title;
        QRectF icon;
        QRectF text;
    };
    struct Face {
        QRectF icon;
        QStringList nameLines;
        QRectF name;
        QString detail;  // empty without a detail
        QRectF detailRect;
        std::vector<Badge> badges;  // in drawing order, leading first
    };
    [[nodiscard]] Face face() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return false; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    [[nodiscard]] Face faceFor(const QSizeF& size) const;
    void updateAccessibility();

    Model model_;
    std::optional<std::string> accessibilityLabel_;
    std::function<void()> action_;
    NVSelectionRing selection_;
    NVAnimatedValue opacity_{1.0};
    bool pressed_ = false;
};

}  // namespace norvane::DesignSystem::Views
