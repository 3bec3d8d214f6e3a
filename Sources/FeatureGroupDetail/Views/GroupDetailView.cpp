#include "FeatureGroupDetail/Views/GroupDetailView.hpp"

#include <QtGui/QHideEvent>
#include <QtGui/QShowEvent>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QDialog>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QToolButton>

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

    // The pane's controls come and go with the draft and the alert, so the
    // order is laid again after the pane has followed them.
    draftWatch_ = model_->draft.observe([this](const auto&) { applyTabOrder(); });
    alertWatch_ = model_->alert.observe([this](const auto&) { applyTabOrder(); });
    groupsWatch_ = model_->groups.observe([this](const auto&) { applyTabOrder(); });
    applyTabOrder();
}

void GroupDetailView::applyTabOrder() {
    // The list, then "New Group…", then the pane as it reads.
    QList<QWidget*> order{sidebar_->list(), sidebar_->newGroupButton(),
                          sidebar_->emptyStateButton()};
    order << tabStopsByLayout(pane_->noSelection());
    order << tabStopsByLayout(pane_->scrollArea()->widget());
    orderTabs(order);
}

std::optional<TemplatePickerPurpose> GroupDetailView::picking() const {
    return sheet_ ? picking_ : std::nullopt;
}

void GroupDetailView::openPicker(TemplatePickerPurpose purpose) {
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
    model_->stopObserving();
}

}  // namespace norvane::FeatureGroupDetail::Views
