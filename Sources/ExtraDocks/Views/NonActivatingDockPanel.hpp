#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>
#include <functional>

#include "CoreTypes/Geometry.hpp"

class QMouseEvent;

namespace norvane::ExtraDocks::Views {

/// A borderless, always-on-top, transparent tool window that is shown and
/// raised but never activated, so clicking it leaves the frontmost window
/// where it was.
class NonActivatingDockPanel : public QWidget {
public:
    NonActivatingDockPanel();

    /// Asked about each menu press that nothing inside the panel took; true
    /// consumes the press, false lets it go on.
    std::function<bool(QMouseEvent*)> rightMouseHandler;

    /// Shows and raises the panel, leaving the active window active.
    void present();

    /// Makes `view` the panel's content, filling it; the previous content is
    /// deleted.
    void setContentView(QWidget* view);
    [[nodiscard]] QWidget* contentView() const { return content_; }

    /// A right press, or a left press with Meta (the platform's control key).
    [[nodiscard]] static bool isMenuPress(const QMouseEvent* event);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    /// A window system that activates the panel anyway (one that ignores the
    /// focus hints) gets the activation handed back at once.
    void changeEvent(QEvent* event) override;

private:
    QWidget* content_ = nullptr;
    QPointer<QWidget> previousActive_;
};

/// A frame in the framework's coordinates (y up from the main screen's
/// bottom edge) as Qt geometry (y down from the main screen's top edge).
QRect qtGeometry(const CoreTypes::Rect& frame, double mainScreenHeight);

}  // namespace norvane::ExtraDocks::Views
