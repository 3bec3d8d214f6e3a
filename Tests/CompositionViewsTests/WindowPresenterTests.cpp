/*
 * Drives a WindowPresenter with real Qt windows and checks which ones it keeps, makes anew and
 * puts back in place. Each test owns a Harness, whose folder holds the frame file and whose
 * counter tells how often window content was built; the test shows, closes or destroys, then reads
 * the widgets back through window(). Frames are checked by destroying the presenter first and only
 * then looking at the file. Qt widgets need a QApplication before the first one is made, and the
 * tests rely on it being there.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QtCore/QSettings>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <memory>

#include "Composition/Views/WindowPresenter.hpp"
#include "CoreTypesTests/TempFolder.hpp"
#include "ViewTestSupport/ViewEvents.hpp"

using namespace norvane::Composition;
using namespace norvane::Composition::Views;
using Identifier = WindowPresenting::Identifier;

namespace {

/// A presenter whose frames go to a file of the test's own.
struct Harness {
    [[nodiscard]] QString frameFile() const {
        return QString::fromStdString((folder.path() / "frames.ini").string());
    }
    // The count rises when the presenter calls the factory, not when content() is called, so it
    // tells windows made from windows brought back. The factory holds `this`, so the Harness must
    // stay in place while the factory can still be called.
    WindowPresenting::RootWidgetFactory content() {
        return [this] {
            ++made;
            return new QLabel(QStringLiteral("content"));
        };
    }

    // Declared before the presenter because frameFile() reads it during the presenter's
    // initialisation. Members are destroyed in reverse, so the folder also outlives the presenter.
    norvane::testing::TempFolder folder;
    int made = 0;
    std::unique_ptr<WindowPresenter> presenter = std::make_unique<WindowPresenter>(frameFile());
};

TEST(WindowPresenter, KeepsOneWindowPerIdentifierAcrossClosing) {
    Harness h;
    h.presenter->showSettings(h.content());
    QWidget* settings = h.presenter->window(Identifier::settings);
    ASSERT_NE(settings, nullptr);
    h.presenter->showSettings(h.content());
    EXPECT_EQ(h.presenter->window(Identifier::settings), settings);
    EXPECT_EQ(h.made, 1) << "the second call only brought the window back";
    EXPECT_TRUE(settings->isVisible());
    // The platform's own window is kept too: a closed window comes back as
    // the one the window system knew.
    const WId native = settings->winId();

    settings->close();
    EXPECT_FALSE(settings->isVisible());
    EXPECT_TRUE(h.presenter->isOpen(Identifier::settings)) << "closing only hides";
    h.presenter->showSettings(h.content());
    EXPECT_EQ(h.presenter->window(Identifier::settings), settings);
    EXPECT_TRUE(settings->isVisible());
    EXPECT_EQ(settings->winId(), native);

    // Ctrl+W, from the content, closes the same way.
    norvane::testing::showActive(settings);
    auto* inner = settings->findChild<QLabel*>();
    ASSERT_NE(inner, nullptr);
    EXPECT_TRUE(norvane::testing::key(inner, Qt::Key_W, Qt::ControlModifier));
    EXPECT_FALSE(settings->isVisible());
    EXPECT_TRUE(h.presenter->isOpen(Identifier::settings));
    h.presenter->showSettings(h.content());
    EXPECT_EQ(h.presenter->window(Identifier::settings), settings);
    EXPECT_EQ(settings->winId(), native);

    EXPECT_FALSE(h.presenter->isOpen(Identifier::groups));
    // Closing a window that was never shown must be harmless and must not make one.
    h.presenter->close(Identifier::groups);
    EXPECT_FALSE(h.presenter->isOpen(Identifier::groups));
    // Unlike the widget's own close() above, this makes the presenter give the window up, so
    // `settings` is not used after it.
    h.presenter->close(Identifier::settings);
    EXPECT_FALSE(h.presenter->isOpen(Identifier::settings));
    h.presenter->showSettings(h.content());
    // The count is compared, not the pointer, because a new widget may be given the old one's
    // address.
    EXPECT_EQ(h.made, 2) << "after close the next show makes a new window";
}

TEST(WindowPresenter, TheTwoWindows) {
    Harness h;
    int hooks = 0;
    h.presenter->setBeforeShowingGroups([&] {
        ++hooks;
        // On the first call nothing is made yet, so 0; on the second the first call's content
        // exists, so 1.
        EXPECT_EQ(h.made, hooks == 1 ? 0 : 1) << "the hook runs before the window is made";
    });
    h.presenter->showGroups(h.content());
    h.presenter->showGroups(h.content());
    EXPECT_EQ(hooks, 2) << "every call, whether the window existed or not";
    h.presenter->showSettings(h.content());

    QWidget* settings = h.presenter->window(Identifier::settings);
    QWidget* groups = h.presenter->window(Identifier::groups);
    EXPECT_EQ(settings->windowTitle(), QStringLiteral("Norvane Settings"));
    EXPECT_EQ(groups->windowTitle(), QStringLiteral("Display Groups"));
    EXPECT_EQ(settings->size(), QSize(520, 560));
    // Qt fixes a window's size when its minimum and maximum are equal.
    EXPECT_EQ(settings->minimumSize(), settings->maximumSize()) << "not resizable";
    EXPECT_EQ(groups->size(), QSize(1100, 780));
    EXPECT_NE(groups->minimumSize(), groups->maximumSize()) << "resizable";
    EXPECT_TRUE(groups->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_FALSE(settings->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    for (QWidget* window : {settings, groups}) {
        EXPECT_TRUE(window->isWindow());
        // With this attribute Qt would delete the widget on close, and a window meant only to hide
        // could not come back.
        EXPECT_FALSE(window->testAttribute(Qt::WA_DeleteOnClose));
        EXPECT_NE(window->findChild<QLabel*>(), nullptr) << "the root view is its content";
    }
}

TEST(WindowPresenter, ANewWindowIsCentredAndItsFrameIsKept) {
    Harness h;
    h.presenter->showSettings(h.content());
    QWidget* window = h.presenter->window(Identifier::settings);
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    // Centred before the window manager adds its frame, so within its margins.
    EXPECT_LE((window->geometry().center() - available.center()).manhattanLength(), 16);

    window->move(140, 90);
    h.presenter.reset();
    QSettings file(h.frameFile(), QSettings::IniFormat);
    // The key ends in the window's title, not its Identifier, so a changed title would lose the
    // stored frame. The value is the moved origin with the default 520 by 560 size.
    EXPECT_EQ(file.value(QStringLiteral("net.norvane.app.window.Norvane Settings")).toRect(),
              QRect(140, 90, 520, 560));

    h.presenter = std::make_unique<WindowPresenter>(h.frameFile());
    h.presenter->showSettings(h.content());
    EXPECT_EQ(h.presenter->window(Identifier::settings)->pos(), QPoint(140, 90));

    // Shown, hidden and kept again at the same frame, the file is left as it
    // is: each write of it is a locked and synced replacement, which holds a
    // quit up for as long as a busy disk takes.
    const auto inode = [&] {
        struct stat status {};
        return ::stat(h.frameFile().toLocal8Bit().constData(), &status) == 0 ? status.st_ino
                                                                              : ino_t{0};
    };
    // A replaced file gets a new inode, which shows a rewrite even when the content is equal. A
    // failed stat gives 0, so that is ruled out first; otherwise two failures would compare equal
    // and pass.
    const ino_t kept = inode();
    ASSERT_NE(kept, ino_t{0});
    h.presenter->window(Identifier::settings)->close();
    h.presenter->showSettings(h.content());
    h.presenter.reset();
    EXPECT_EQ(inode(), kept) << "the unchanged file was written again";
}

}  // namespace
