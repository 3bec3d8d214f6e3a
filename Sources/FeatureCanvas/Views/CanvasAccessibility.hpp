#pragma once

#include <QtCore/QPointer>
#include <QtGui/QAccessible>
#include <QtWidgets/QAccessibleWidget>

#include "CoreTypes/Model/DisplayRef.hpp"

namespace norvane::FeatureCanvas::Views {

class ArrangementCanvas;

/// Makes the canvas known to assistive technology as a grouping of its
/// tiles, banner and bar. Safe to call more than once.
void installCanvasAccessibility();

/// One tile as assistive technology sees it: a button named by the display,
/// described by its spoken state, that selects when pressed and offers "Set
/// as Main Display". It has no object of its own: the canvas paints the tile,
/// keeps this element while the tile lives and deletes it with the tile.
class CanvasTileAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    CanvasTileAccessible(ArrangementCanvas* canvas, CoreTypes::DisplayRef ref);

    [[nodiscard]] const CoreTypes::DisplayRef& ref() const { return ref_; }
    /// Tells assistive technology of each of its texts that is no longer
    /// what it was when this element was made or last told. The tile's
    /// texts are read from the scene, which changes without a widget to say so.
    void announceChangedTexts();

    bool isValid() const override;
    QObject* object() const override { return nullptr; }
    QWindow* window() const override;
    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override;
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override;
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override;
    void* interface_cast(QAccessible::InterfaceType type) override;

    QStringList actionNames() const override;
    QString localizedActionName(const QString& name) const override;
    void doAction(const QString& name) override;
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QPointer<ArrangementCanvas> canvas_;
    CoreTypes::DisplayRef ref_;
    QString toldName_;
    QString toldDescription_;
};

}  // namespace norvane::FeatureCanvas::Views
