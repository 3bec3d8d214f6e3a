#include "FeatureGroupDetail/Views/GroupDetailView.hpp"

#include <QtGui/QHideEvent>
#include <QtGui/QShowEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QDialog>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QToolButton>
#include <algorithm>

#include "DesignSystem/Tokens/NVMetrics.hpp"
#include "DesignSystem/Views/NVLabel.hpp"
#include "FeatureGroupDetail/Views/GroupDetailControls.hpp"
#include "FeatureGroupDetail/Views/GroupDetailPane.hpp"
#include "FeatureGroupDetail/Views/GroupSidebar.hpp"

namespace norvane::FeatureGroupDetail::Views {

using DesignSystem::NVMetrics;
using DesignSystem::Views::qtText;

namespace {

/// The widest the sidebar may be dragged.
constexpr int kSidebarMaxWidth = 900;

}  // namespace

GroupDetailView::GroupDetailView(std::shared_ptr<GroupDetailViewModel> model,
                                 GroupDetailEnvironment environment, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), environment_(std::move(environment)) {
    const auto open = [this](TemplatePickerPurpose purpose) { openPicker(purpose); };
    sidebar_ = new GroupSidebar(model_, open);
    sidebar_->setMinimumWidth(qRound(NVMetrics::sidebarMinWidth));
    sidebar_->setMaximumWidth(kSidebarMaxWidth);
    pane_ = new GroupDetailPane(model_, environment_, open);

    splitter_ = new QSplitter(Qt::Horizontal);
    splitter_->setChildrenCollapsible(false);
    splitter_->addWidget(sidebar_);
    splitter_->addWidget(pane_);
    splitter_->setStretchFactor(0, 0);
    splitter_->setStretchFactor(1, 1);
    const int sidebarWidth = qRound(NVMetrics::sidebarIdealWidth);
    splitter_->setSizes({sidebarWidth, qRound(NVMetrics::windowMinWidth) - sidebarWidth});

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(splitter_);
    setMinimumSize(qRound(NVMetrics::windowMinWidth), qRound(NVMetrics::windowMinHeight));
}

QList<QWidget*> GroupDetailView::readingOrder() const {
    // The list, then "New Group…", then the pane as it reads.
    QList<QWidget*> order{sidebar_->list(), sidebar_->newGroupButton(),
                          sidebar_->emptyStateButton()};
    order << widgetsByLayout(pane_->noSelection());
    order << widgetsByLayout(pane_->scrollArea()->widget());
    return order;
}

bool GroupDetailView::isTabStop(const QWidget* widget) {
    if (!takesTabNow(widget)) {
        return false;
    }
    // Of a set of exclusive choices only the chosen one takes Tab.
    const auto* radio = qobject_cast<const QRadioButton*>(widget);
    return radio == nullptr || radio->isChecked() || radio->group() == nullptr ||
           radio->group()->checkedButton() == nullptr;
}

bool GroupDetailView::focusNextPrevChild(bool next) {
    QWidget* focused = QApplication::focusWidget();
    if (focused == nullptr || !isAncestorOf(focused)) {
        return QWidget::focusNextPrevChild(next);
    }
    // A control of the pane that hides or stops working passes focus to its
    // neighbours there, never back to the list, whose arrow keys would
    // choose another group and drop the draft's edits.
    if (!focused->isVisible() || !focused->isEnabled()) {
        for (QWidget* branch : {pane_->scrollArea()->widget(), pane_->noSelection()}) {
            if (branch->isVisible() && branch->isAncestorOf(focused) &&
                moveFocusNear(branch, focused)) {
                return true;
            }
        }
    }
    const QList<QWidget*> order = readingOrder();
    // Where focus stands in reading order: the innermost widget holding it,
    // a stop or not (a section that took focus when its control went).
    qsizetype at = -1;
    for (qsizetype i = 0; i < order.size(); ++i) {
        if (order[i]->isAncestorOf(focused) || order[i]->focusProxy() == focused) {
            at = i;
        }
    }
    QList<qsizetype> stops;
    for (qsizetype i = 0; i < order.size(); ++i) {
        if (isTabStop(order[i])) {
            stops << i;
        }
    }
    if (stops.isEmpty()) {
        return QWidget::focusNextPrevChild(next);
    }
    qsizetype target = next ? stops.front() : stops.back();
    if (at >= 0) {
        if (next) {
            const auto after = std::find_if(stops.begin(), stops.end(),
                                            [at](qsizetype stop) { return stop > at; });
            target = after != stops.end() ? *after : stops.front();
        } else {
            const auto before = std::find_if(stops.rbegin(), stops.rend(),
                                             [at](qsizetype stop) { return stop < at; });
            target = before != stops.rend() ? *before : stops.back();
        }
    }
    order[target]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

std::optional<TemplatePickerPurpose> GroupDetailView::picking() const {
    return sheet_ ? picking_ : std::nullopt;
}

void GroupDetailView::openPicker(TemplatePickerPurpose purpose) {
    // A press that comes once the window has closed (a reader acting on a
    // button it read before) would leave a sheet over nothing.
    if (!isVisible()) {
        return;
    }
    if (sheet_) {
        sheet_->reject();
    }
    auto* dialog = new QDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setWindowTitle(qtText(sheetTitle(purpose)));
    dialog->setAccessibleName(qtText(sheetTitle(purpose)));
    const QPointer<QDialog> guard(dialog);
    const auto onPick = [this, guard, purpose](const CoreTypes::VirtualDisplaySpec& spec) {
        if (!guard) {
            return;  // the sheet has gone: a late pick adds nothing
        }
        if (purpose == TemplatePickerPurpose::addToGroup) {
            model_->addDisplay(spec);
        } else {
            model_->createGroup(spec);
        }
        guard->accept();
    };
    const auto dismiss = [guard] {
        if (guard) {
            guard->reject();
        }
    };
    QWidget* content = environment_.templatePicker
                           ? environment_.templatePicker(purpose, onPick, dismiss)
                           : placeholderTemplatePicker(purpose, onPick, dismiss);
    if (content == nullptr) {
        content = placeholderTemplatePicker(purpose, onPick, dismiss);
    }
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    picking_ = purpose;
    sheet_ = dialog;
    dialog->open();
}

void GroupDetailView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (event->spontaneous()) {
        return;  // restored from the dock: the draft keeps its edits
    }
    model_->load();
    model_->startObserving();
    model_->refreshCapabilities();
}

void GroupDetailView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (event->spontaneous()) {
        return;  // minimised
    }
    // The sheet is a window of its own, which Qt leaves open when the
    // editor's window closes.
    if (sheet_) {
        sheet_->reject();
    }
    model_->stopObserving();
}

}  // namespace norvane::FeatureGroupDetail::Views
