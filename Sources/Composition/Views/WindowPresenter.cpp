#include "Composition/Views/WindowPresenter.hpp"

#include <QtCore/QDir>
#include <QtCore/QEvent>
#include <QtCore/QRect>
#include <QtCore/QSettings>
#include <QtCore/QStandardPaths>
#include <QtGui/QAction>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeySequence>
#include <QtGui/QScreen>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QWidget>
#include <cmath>
#include <utility>

#include "CoreTypes/AppIdentity.hpp"
#include "DesignSystem/Views/NVAccessibility.hpp"

namespace norvane::Composition::Views {

namespace {

QString frameKey(const QWidget* window) {
    return window->property("norvaneFrameName").toString();
}

bool liesOnAScreen(const QRect& frame) {
    for (const QScreen* screen : QGuiApplication::screens()) {
        if (screen->availableGeometry().intersects(frame)) {
            return true;
        }
    }
    return false;
}

// Shows the window over every other, as a request to see it means.
void bringToFront(QWidget* window) {
    window->show();
    window->raise();
    window->activateWindow();
}

void centre(QWidget* window) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        return;
    }
    QRect frame = window->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
}

}  // namespace

/// Writes a window's frame whenever it moves, is resized or is hidden, and
/// turns a close into hiding.
class WindowPresenter::FrameKeeper final : public QObject {
public:
    explicit FrameKeeper(QSettings& frames) : frames_(frames) {}

    void save(const QWidget* window) {
        // A kept frame is not set again: every setting marks the file for a
        // locked and synced rewrite, which a busy disk can stretch to seconds
        // at each showing and at quit.
        const QRect frame(window->pos(), window->size());
        const QVariant kept = frames_.value(frameKey(window));
        if (kept.isValid() && kept.toRect() == frame) {
            return;
        }
        frames_.setValue(frameKey(window), frame);
    }

    /// Puts the window where its kept frame was; false when none is kept or
    /// it lies on no screen any more.
    bool restore(QWidget* window, bool isResizable) {
        const QRect frame = frames_.value(frameKey(window)).toRect();
        if (!frame.isValid() || !liesOnAScreen(frame)) {
            return false;
        }
        window->move(frame.topLeft());
        if (isResizable) {
            window->resize(frame.size());
        }
        return true;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
            case QEvent::Close: {
                // Closed windows are kept, and so is their platform window:
                // an accepted close would make Qt destroy it, and the next
                // showing would be a new window to the window system.
                event->ignore();
                static_cast<QWidget*>(watched)->hide();
                return true;
            }
            case QEvent::Move:
            case QEvent::Resize:
            case QEvent::Hide: {
                auto* window = static_cast<QWidget*>(watched);
                if (window->isVisible() || event->type() == QEvent::Hide) {
                    save(window);
                }
                break;
            }
            default:
                break;
        }
        return false;
    }

private:
    QSettings& frames_;
};

WindowPresenter::WindowPresenter(QString frameFile)
    : frames_(std::make_unique<QSettings>(frameFile, QSettings::IniFormat)),
      keeper_(std::make_unique<FrameKeeper>(*frames_)) {}

WindowPresenter::~WindowPresenter() {
    for (auto& [id, window] : windows_) {
        window->removeEventFilter(keeper_.get());
        keeper_->save(window.get());
    }
    windows_.clear();
    frames_->sync();
}

QString WindowPresenter::defaultFrameFile() {
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    const auto bundleID = CoreTypes::AppIdentity::bundleID;
    return QDir(config).filePath(
        QString::fromUtf8(bundleID.data(), static_cast<qsizetype>(bundleID.size())) +
        QStringLiteral("/window-frames.ini"));
}

void WindowPresenter::show(Identifier id, const CoreTypes::LocalizableText& title,
                           CoreTypes::Size size, bool isResizable, RootWidgetFactory content) {
    if (const auto it = windows_.find(id); it != windows_.end()) {
        bringToFront(it->second.get());
        return;
    }

    // Localized now: the frame name follows the language in use.
    auto window = makeWindow(title.resolved(), size, isResizable, content);
    if (!keeper_->restore(window.get(), isResizable)) {
        centre(window.get());
    }
    window->installEventFilter(keeper_.get());
    QWidget* shown = window.get();
    windows_.emplace(id, std::move(window));
    bringToFront(shown);
}

std::unique_ptr<QWidget> WindowPresenter::makeWindow(const std::string& resolvedTitle,
                                                     CoreTypes::Size size, bool isResizable,
                                                     const RootWidgetFactory& content) {
    auto window = std::make_unique<QWidget>(nullptr, Qt::Window);
    Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                            Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint;
    if (isResizable) {
        flags |= Qt::WindowMaximizeButtonHint;
    }
    window->setWindowFlags(flags);
    window->setWindowTitle(QString::fromStdString(resolvedTitle));
    // Announced as a window (a frame), not as the anonymous pane a plain
    // top-level widget reports.
    DesignSystem::Views::setAccessibleRole(window.get(), QAccessible::Window);
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->setProperty("norvaneFrameName",
                        QString::fromStdString(WindowPresenting::frameName(resolvedTitle)));

    const QSize points(static_cast<int>(std::lround(size.width)),
                       static_cast<int>(std::lround(size.height)));
    if (isResizable) {
        window->resize(points);
    } else {
        window->setFixedSize(points);
    }
    // The platform's Close command: the window is closed (hidden, kept), as
    // its close button does.
    auto* closeAction = new QAction(window.get());
    closeAction->setShortcuts(QKeySequence::Close);
    closeAction->setShortcutContext(Qt::WindowShortcut);
    QObject::connect(closeAction, &QAction::triggered, window.get(), &QWidget::close);
    window->addAction(closeAction);

    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    if (content) {
        if (QWidget* root = content()) {
            layout->addWidget(root);
        }
    }
    return window;
}

void WindowPresenter::showSettings(RootWidgetFactory content) {
    show(Identifier::settings, settingsTitle(), kSettingsSize, false, std::move(content));
}

void WindowPresenter::showGroups(RootWidgetFactory content) {
    if (beforeShowingGroups_) {
        beforeShowingGroups_();
    }
    show(Identifier::groups, groupsTitle(), kGroupsSize, true, std::move(content));
}

void WindowPresenter::close(Identifier id) {
    const auto it = windows_.find(id);
    if (it == windows_.end()) {
        return;
    }
    auto window = std::move(it->second);
    windows_.erase(it);
    window->close();
    window->removeEventFilter(keeper_.get());
}

bool WindowPresenter::isOpen(Identifier id) const {
    return windows_.contains(id);
}

QWidget* WindowPresenter::window(Identifier id) const {
    const auto it = windows_.find(id);
    return it == windows_.end() ? nullptr : it->second.get();
}

}  // namespace norvane::Composition::Views
