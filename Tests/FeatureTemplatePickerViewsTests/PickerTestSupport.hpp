#pragma once

// What the picker's view tests share: the sample sources, motion switched
// off, and keys typed the way a keyboard delivers them (shortcuts first).

#include <gtest/gtest.h>
#include <QtCore/QElapsedTimer>
#include <QtGui/QAccessible>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "DesignSystem/Tokens/NVMotion.hpp"
#include "FeatureTemplatePicker/TemplatePickerViewModel.hpp"
#include "FeatureTemplatePicker/Views/Scenes/PickerSamples.hpp"
#include "ViewTestSupport/ViewEvents.hpp"

namespace norvane::testing {

/// Motion off for one test, so that states show at once.
struct ReducedMotion {
    ReducedMotion() : before(DesignSystem::NVMotion::reduceMotion()) {
        DesignSystem::NVMotion::setReduceMotion(true);
    }
    ~ReducedMotion() { DesignSystem::NVMotion::setReduceMotion(before); }
    bool before;
};

/// A key press and release as the keyboard delivers it: shortcuts first,
/// then the widget (and its parents, while it ignores the key).
inline void press(QWidget* widget, int keyCode, const QString& text = {}) {
    key(widget, keyCode, Qt::NoModifier, text);
}

/// Types `text` into `widget` one key at a time.
inline void type(QWidget* widget, const QString& text) {
    for (const QChar c : text) {
        press(widget, c.toUpper().unicode(), QString(c));
    }
}

/// Chooses the entry `text` of a menu as a person would: opens its list
/// and clicks the entry.
inline void choose(QComboBox* menu, const QString& text) {
    const int wanted = menu->findText(text);
    ASSERT_GE(wanted, 0) << text.toStdString();
    menu->showPopup();
    QAbstractItemView* list = menu->view();
    ASSERT_TRUE(list->isVisible());
    const QModelIndex item = menu->model()->index(wanted, menu->modelColumn());
    list->scrollTo(item);
    const QPoint at(list->viewport()->width() / 2, list->visualRect(item).center().y());
    // A list that opens scrolled ignores clicks for a moment.
    QElapsedTimer timer;
    timer.start();
    while (list->isVisible() && timer.elapsed() < 2000) {
        mouse(list->viewport(), QEvent::MouseMove, at, Qt::NoButton);
        click(list->viewport(), at);
        if (list->isVisible()) {
            QApplication::processEvents(QEventLoop::AllEvents, 50);
        }
    }
    ASSERT_FALSE(list->isVisible());
    ASSERT_EQ(menu->currentIndex(), wanted);
}

/// Empties a field as a person would: to the end, then backspace.
inline void empty(QLineEdit* field) {
    press(field, Qt::Key_End);
    for (auto n = field->text().size(); n > 0; --n) {
        press(field, Qt::Key_Backspace);
    }
}

/// Runs the event loop until `done` holds or two seconds passed; for
/// animations, which run on Qt's own timer.
inline bool settle(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 2000) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return done();
}

/// The sample catalogue and displays, each of which can be made to fail.
struct PickerSources {
    std::shared_ptr<FeatureTemplatePicker::Views::Samples::SampleCatalog> catalog =
        std::make_shared<FeatureTemplatePicker::Views::Samples::SampleCatalog>(
            FeatureTemplatePicker::Views::Samples::catalogEntries());
    std::shared_ptr<FeatureTemplatePicker::Views::Samples::SampleDisplays> displays =
        std::make_shared<FeatureTemplatePicker::Views::Samples::SampleDisplays>(
            std::vector{FeatureTemplatePicker::Views::Samples::builtinPanel(),
                        FeatureTemplatePicker::Views::Samples::externalMonitor()});
    std::vector<CoreTypes::VirtualDisplaySpec> picked;

    std::shared_ptr<FeatureTemplatePicker::TemplatePickerViewModel> model() {
        return std::make_shared<FeatureTemplatePicker::TemplatePickerViewModel>(
            catalog, displays,
            [this](const CoreTypes::VirtualDisplaySpec& s) { picked.push_back(s); });
    }
};

/// The widgets of type T under `root`. Our widgets declare no Q_OBJECT,
/// so findChildren<T> would take any widget of their Qt base class.
template <class T>
std::vector<T*> descendants(const QWidget* root) {
    std::vector<T*> found;
    for (auto* child : root->findChildren<QWidget*>()) {
        if (auto* typed = dynamic_cast<T*>(child)) {
            found.push_back(typed);
        }
    }
    return found;
}

inline QAccessibleInterface* accessible(QWidget* widget) {
    return QAccessible::queryAccessibleInterface(widget);
}

}  // namespace norvane::testing
