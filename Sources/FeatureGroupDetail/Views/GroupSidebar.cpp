/*
 * Shows the saved groups in a column and turns clicks, keys, menu choices and drops into calls on
 * the shared GroupDetailViewModel. GroupListModel keeps a copy of the groups and the active id,
 * refreshed by observers, and GroupSidebarRow paints from the roles it serves. GroupList knows
 * nothing of groups: it reports row numbers through its Actions callbacks, which GroupSidebar
 * turns into ids or positions for the view model. Results come back through the observed groups
 * and selection, so rows are not moved or removed in place. Selection flows both ways, and
 * syncing_ keeps changes that came from the view model from being sent back.
 */
#include "FeatureGroupDetail/Views/GroupSidebar.hpp"

#include <QtCore/QDataStream>
#include <QtCore/QEvent>
#include <QtCore/QIODevice>
#include <QtCore/QMimeData>
#include <QtCore/QtMath>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QDragMoveEvent>
#include <QtGui/QDropEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QToolButton>

#include "DesignSystem/Localization/NVStrings.hpp"
#include "DesignSystem/Tokens/NVIcons.hpp"
#include "DesignSystem/Tokens/NVMetrics.hpp"
#include "DesignSystem/Views/NVEmptyState.hpp"
#include "DesignSystem/Views/NVLabel.hpp"
#include "DesignSystem/Views/NVMenu.hpp"
#include "DesignSystem/Views/NVPalette.hpp"
#include "DesignSystem/Views/NVSurface.hpp"
#include "DesignSystem/Views/NVSymbols.hpp"
#include "DesignSystem/Views/NVTypography.hpp"
#include "FeatureGroupDetail/Localization/GroupDetailStrings.hpp"
#include "FeatureGroupDetail/Views/GroupDetailControls.hpp"

namespace norvane::FeatureGroupDetail::Views {

using CoreTypes::DisplayGroup;
using CoreTypes::Uuid;
using DesignSystem::NVColors;
using DesignSystem::NVIcons;
using DesignSystem::NVMetrics;
using DesignSystem::NVRadius;
using DesignSystem::NVSpacing;
using DesignSystem::NVStrings;
using namespace DesignSystem::Views;

namespace {

// Written by mimeData and required by draggedRows, so a drag without this format is refused by the
// list.
const QString kRowsMime = QStringLiteral("application/x-norvane-group-rows");

// Side of the square used for both the group's symbol and the active mark, so the two line up in
// height.
constexpr qreal kRowIcon = 16;

}  // namespace

// MARK: - GroupListModel

GroupListModel::GroupListModel(std::shared_ptr<GroupDetailViewModel> model, QObject* parent)
    : QAbstractListModel(parent),
      model_(std::move(model)),
      groups_(model_->groups()),
      active_(model_->activeGroupID()) {
    // A full reset rather than row moves or inserts, since the observer gets the new list and not
    // what changed in it. A reset also empties the attached selection model without a
    // selectionChanged signal, which is why GroupSidebar::applyGroups selects the row again.
    groupsWatch_ = model_->groups.observe([this](const auto& groups) {
        beginResetModel();
        groups_ = groups;
        endResetModel();
    });
    // The engine state can change without another group becoming active; comparing with the stored
    // id avoids repainting the rows for nothing.
    engineWatch_ = model_->engineState.observe([this](const auto&) {
        const auto active = model_->activeGroupID();
        if (active == active_) {
            return;
        }
        active_ = active;
        // With no groups the last row would be -1, which gives no valid index for the range.
        // Otherwise the range covers the whole list, because the mark leaves one row and appears
        // on another.
        if (!groups_.empty()) {
            Q_EMIT dataChanged(index(0), index(static_cast<int>(groups_.size()) - 1),
                               {activeRole, Qt::AccessibleDescriptionRole});
        }
    });
}

int GroupListModel::rowCount(const QModelIndex& parent) const {
    // A flat list: the rows hang under the invalid root index, and a row has no children of its
    // own.
    return parent.isValid() ? 0 : static_cast<int>(groups_.size());
}

QVariant GroupListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(groups_.size())) {
        return {};
    }
    const DisplayGroup& group = groups_[static_cast<std::size_t>(index.row())];
    // An empty active_ equals no id, so no row is marked while nothing is active.
    const bool active = active_ == group.id;
    switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            return QString::fromStdString(group.name);
        case Qt::AccessibleDescriptionRole:
            // For the active group the spoken description says so in place of the display count;
            // the painted caption uses countRole and keeps the count.
            return active ? qtText(GroupDetailStrings::activeIndicator())
                          : qtText(GroupDetailStrings::displayCount(group.displays.size()));
        case idRole:
            return QString::fromStdString(group.id.string());
        case symbolRole:
            // A group saved without a symbol falls back to the general group icon, so the delegate
            // has a name to paint.
            return QString::fromStdString(group.symbol.empty() ? std::string(NVIcons::group)
                                                               : group.symbol);
        case countRole:
            return qtText(GroupDetailStrings::displayCount(group.displays.size()));
        case activeRole:
            return active;
        default:
            return {};
    }
}

Qt::ItemFlags GroupListModel::flags(const QModelIndex& index) const {
    // Rows are dropped between, never on: the list's root takes the drop.
    if (!index.isValid()) {
        return Qt::ItemIsDropEnabled;
    }
    // There is no editable flag, so the view opens no editor of its own; renaming goes through the
    // renameRow action.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

Qt::DropActions GroupListModel::supportedDropActions() const {
    return Qt::MoveAction;
}

QStringList GroupListModel::mimeTypes() const {
    return {kRowsMime};
}

QMimeData* GroupListModel::mimeData(const QModelIndexList& indexes) const {
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    // The payload is the row numbers one after another, each a 32-bit integer with no count in
    // front. Rows 0 and 2 make 8 bytes, and draggedRows reads until the data ends.
    for (const QModelIndex& index : indexes) {
        stream << index.row();
    }
    // The caller takes ownership; during a drag that is the QDrag object.
    auto* data = new QMimeData;
    data->setData(kRowsMime, bytes);
    return data;
}

// Undoes mimeData. A missing format, a negative row or a cut-off number gives nullopt: with 6
// bytes the first row reads well, the second runs past the end and the whole drag is refused. A
// present but empty payload gives an empty set instead, which dropEvent turns away separately. The
// set also sorts the rows and drops duplicates.
std::optional<std::set<std::size_t>> GroupListModel::draggedRows(const QMimeData* data) {
    if (data == nullptr || !data->hasFormat(kRowsMime)) {
        return std::nullopt;
    }
    const QByteArray bytes = data->data(kRowsMime);
    QDataStream stream(bytes);
    std::set<std::size_t> rows;
    while (!stream.atEnd()) {
        int row = -1;
        stream >> row;
        if (stream.status() != QDataStream::Ok || row < 0) {
            return std::nullopt;
        }
        rows.insert(static_cast<std::size_t>(row));
    }
    return rows;
}

std::optional<int> GroupListModel::row(const Uuid& id) const {
    // Searches the model's own copy, so the answer matches the indexes the view holds at that
    // moment.
    for (std::size_t i = 0; i < groups_.size(); ++i) {
        if (groups_[i].id == id) {
            return static_cast<int>(i);
        }
    }
    return std::nullopt;
}

// MARK: - GroupSidebarRow

void GroupSidebarRow::paint(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
    // The view hands the same painter to one row after another, so the pen, font and render hint
    // set here must be undone by the restore at the end.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QPalette& palette = option.palette;
    // One unit off the top and bottom leaves a gap of two between the fills of neighbouring rows.
    const QRectF bounds = QRectF(option.rect).adjusted(NVSpacing::xs, 1, -NVSpacing::xs, -1);
    if (option.state.testFlag(QStyle::State_Selected)) {
        paintSelectionFill(*painter, bounds, NVRadius::control, 1.0,
                           option.state.testFlag(QStyle::State_Active), palette);
    }
    // The ring needs an active window as well as focus, while the selection fill stays in an
    // inactive one and is told of the state.
    if (option.state.testFlag(QStyle::State_HasFocus) &&
        option.state.testFlag(QStyle::State_Active)) {
        paintFocusRing(*painter, bounds, NVRadius::control, 1.0, palette);
    }

    // From here content is the space still free: the symbol takes its part from the left, the
    // active mark, if there is one, from the right, and the texts get the rest.
    QRectF content = bounds.adjusted(NVSpacing::sm, 0, -NVSpacing::sm, 0);
    const QRectF iconRect(content.left(), content.center().y() - kRowIcon / 2, kRowIcon, kRowIcon);
    paintSymbol(*painter, iconRect, index.data(GroupListModel::symbolRole).toString().toStdString(),
                nvColor(NVColors::glyphSecondary, palette));
    content.setLeft(iconRect.right() + NVSpacing::sm);

    // This has to come before the texts are measured, because both are elided to the width that
    // remains beside the mark.
    if (index.data(GroupListModel::activeRole).toBool()) {
        const QRectF mark(content.right() - kRowIcon, content.center().y() - kRowIcon / 2, kRowIcon,
                          kRowIcon);
        paintSymbol(*painter, mark, NVIcons::groupActive, nvColor(NVColors::success, palette));
        content.setRight(mark.left() - NVSpacing::xs);
    }

    const QFont titleFont = NVTypography::itemTitle();
    const QFont captionFont = NVTypography::caption();
    const QFontMetricsF titleMetrics(titleFont);
    const QFontMetricsF captionMetrics(captionFont);
    // Name and count are centred as one block. With a title height of 16, a gap of 2 and a caption
    // height of 13 the block is 31 high; around a centre at 20 it starts at 4.5 and the caption at
    // 22.5.
    const qreal textHeight = titleMetrics.height() + NVSpacing::xxs + captionMetrics.height();
    const qreal top = content.center().y() - textHeight / 2;
    // Cutting the middle keeps both ends of a long name readable, which helps with names that
    // differ only in a final number.
    const QString name = titleMetrics.elidedText(index.data(Qt::DisplayRole).toString(),
                                                 Qt::ElideMiddle, content.width());
    painter->setFont(titleFont);
    painter->setPen(nvColor(NVColors::text, palette));
    painter->drawText(QRectF(content.left(), top, content.width(), titleMetrics.height()),
                      Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, name);
    painter->setFont(captionFont);
    painter->setPen(nvColor(NVColors::textSecondary, palette));
    painter->drawText(QRectF(content.left(), top + titleMetrics.height() + NVSpacing::xxs,
                             content.width(), captionMetrics.height()),
                      Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      captionMetrics.elidedText(index.data(GroupListModel::countRole).toString(),
                                                Qt::ElideRight, content.width()));
    painter->restore();
}

QSize GroupSidebarRow::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    // The same sum of title, gap and caption as in paint; change the two together, or the texts no
    // longer fit the row.
    const qreal text = QFontMetricsF(NVTypography::itemTitle()).height() + NVSpacing::xxs +
                       QFontMetricsF(NVTypography::caption()).height();
    // The taller of a control and the padded texts, rounded up so that no fraction is cut off. A
    // text block of 31 with padding of 4 on each side needs 39, which wins over a control height
    // of 28.
    const int height = qCeil(std::max(NVMetrics::controlHeight, text + 2 * NVSpacing::xs));
    return {qRound(NVMetrics::sidebarMinWidth), height};
}

// MARK: - GroupList

GroupList::GroupList(Actions actions, QWidget* parent)
    : QListView(parent), actions_(std::move(actions)) {
    setSelectionMode(QAbstractItemView::SingleSelection);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
    // Allowed because GroupSidebarRow::sizeHint ignores the index; a height that varied by row
    // would break the layout, as the view measures one row for them all.
    setUniformItemSizes(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The column's own colour under the rows, as under its title.
    viewport()->setAutoFillBackground(false);
    setAccessibleName(qtText(GroupDetailStrings::sidebarTitle()));
    setObjectName(QStringLiteral("Groups"));
}

int GroupList::dropDestination(QPoint position) const {
    const QModelIndex index = indexAt(position);
    if (!index.isValid()) {
        // Empty space below the rows means the end of the list; without a model the answer is 0.
        return model() != nullptr ? model()->rowCount() : 0;
    }
    const QRect rect = visualRect(index);
    // For a row that spans y 80 to 119 the centre is 99. If it is row 2, a drop at 90 goes before
    // row 2 and one at 110 before row 3.
    return position.y() > rect.center().y() ? index.row() + 1 : index.row();
}

void GroupList::keyPressEvent(QKeyEvent* event) {
    const int row = currentIndex().isValid() ? currentIndex().row() : -1;
    // Keys on the numeric pad, and arrow keys on macOS, carry the keypad modifier; without
    // removing it the exact comparisons below would miss them.
    const auto modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const bool menuKey = event->key() == Qt::Key_Menu ||
                         (event->key() == Qt::Key_F10 && modifiers == Qt::ShiftModifier);
    // These keys act on the current row. With none, the event goes on to QListView, as do the keys
    // not handled here, such as plain arrows.
    if (row >= 0) {
        if (event->key() == Qt::Key_Delete && modifiers == Qt::NoModifier) {
            actions_.deleteRow(row);
            return;
        }
        if (event->key() == Qt::Key_F2 && modifiers == Qt::NoModifier) {
            actions_.renameRow(row);
            return;
        }
        if ((event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) &&
            modifiers == Qt::AltModifier) {
            actions_.moveRow(row, event->key() == Qt::Key_Up ? -1 : 1);
            return;
        }
        if (menuKey) {
            const QRect rect = visualRect(currentIndex());
            // A menu opened by key has no pointer position, so it is placed at the lower left
            // corner of the row.
            actions_.menuForRow(row, viewport()->mapToGlobal(rect.bottomLeft()));
            return;
        }
    }
    QListView::keyPressEvent(event);
}

void GroupList::contextMenuEvent(QContextMenuEvent* event) {
    // From the viewport, where the rows are.
    QModelIndex index =
        event->reason() == QContextMenuEvent::Mouse ? indexAt(event->pos()) : currentIndex();
    // A right click on empty space finds no row and opens nothing, even when a group is selected.
    if (!index.isValid()) {
        return;
    }
    QPoint global = event->globalPos();
    if (event->reason() != QContextMenuEvent::Mouse) {
        global = viewport()->mapToGlobal(visualRect(index).bottomLeft());
    }
    actions_.menuForRow(index.row(), global);
    event->accept();
}

void GroupList::dragMoveEvent(QDragMoveEvent* event) {
    // Drags from elsewhere are refused here; the base class handles the rest, including the drop
    // indicator and scrolling near the edges.
    if (!GroupListModel::draggedRows(event->mimeData())) {
        event->ignore();
        return;
    }
    QListView::dragMoveEvent(event);
}

void GroupList::dropEvent(QDropEvent* event) {
    const auto rows = GroupListModel::draggedRows(event->mimeData());
    if (!rows || rows->empty()) {
        event->ignore();
        return;
    }
    // Worked out before the action runs, since the action may change the groups and with them the
    // rows under the pointer. Sources and destination both count rows as they stood before the
    // move.
    const int destination = dropDestination(event->position().toPoint());
    actions_.drop(*rows, static_cast<std::size_t>(destination));
    // Copy, not move: the drag must not take the rows out itself. The list
    // shows the order the model saved, or the old one when saving failed.
    event->setDropAction(Qt::CopyAction);
    event->accept();
    // QListView::dropEvent is not called, so its clean-up is done here: without it the view could
    // keep scrolling and stay in its dragging state with the indicator drawn.
    stopAutoScroll();
    setState(NoState);
    viewport()->update();
}

// MARK: - GroupSidebar

GroupSidebar::GroupSidebar(std::shared_ptr<GroupDetailViewModel> model,
                           std::function<void(TemplatePickerPurpose)> openPicker, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), openPicker_(std::move(openPicker)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    const int inset = qRound(NVSpacing::md);
    header->setContentsMargins(inset, qRound(NVSpacing::sm), qRound(NVSpacing::sm),
                               qRound(NVSpacing::sm));
    header->setSpacing(qRound(NVSpacing::sm));
    header->addWidget(new NVLabel(GroupDetailStrings::sidebarTitle(), NVColors::textSecondary,
                                  NVTypography::sectionTitle()),
                      1, Qt::AlignVCenter);
    newGroupButton_ = new QToolButton;
    newGroupButton_->setToolButtonStyle(Qt::ToolButtonIconOnly);
    newGroupButton_->setAutoRaise(true);
    newGroupButton_->setIconSize(
        QSize(qRound(NVMetrics::inlineIcon), qRound(NVMetrics::inlineIcon)));
    newGroupButton_->setFixedSize(qRound(NVMetrics::minimumHitTarget),
                                  qRound(NVMetrics::minimumHitTarget));
    newGroupButton_->setFocusPolicy(Qt::StrongFocus);
    newGroupButton_->setAccessibleName(qtText(GroupDetailStrings::newGroup()));
    newGroupButton_->setToolTip(qtText(GroupDetailStrings::newGroup()));
    connect(newGroupButton_, &QToolButton::clicked, this,
            [this] { openPicker_(TemplatePickerPurpose::newGroup); });
    header->addWidget(newGroupButton_, 0, Qt::AlignVCenter);
    // The column is already installed on this widget, so adding the header to it gives the label
    // and the button their parent.
    column->addLayout(header);

    listModel_ = new GroupListModel(model_, this);
    // Turns a row into an id using the view model's current groups, and gives nothing for a row
    // out of range. The callbacks below copy this lambda, since it would otherwise be gone when
    // the constructor returns.
    const auto groupAt = [this](int row) -> std::optional<Uuid> {
        const auto& groups = model_->groups();
        if (row < 0 || row >= static_cast<int>(groups.size())) {
            return std::nullopt;
        }
        return groups[static_cast<std::size_t>(row)].id;
    };
    GroupList::Actions actions{
        .deleteRow =
            [this, groupAt](int row) {
                if (const auto id = groupAt(row)) {
                    model_->deleteGroup(*id);
                }
            },
        .renameRow =
            [this, groupAt](int row) {
                if (const auto id = groupAt(row)) {
                    // The group is selected first because beginRenaming takes no id and so depends
                    // on what is selected.
                    model_->selectGroup(*id);
                    model_->beginRenaming();
                }
            },
        .moveRow =
            [this](int row, int offset) {
                // With four groups, moving row 2 up gives destination 1, and moving row 1 down
                // gives target 2 and destination 3. Moving row 0 up or row 3 down falls outside
                // the list and does nothing.
                const int count = static_cast<int>(model_->groups().size());
                const int target = row + offset;
                if (target < 0 || target >= count) {
                    return;
                }
                // Before the row it passes: one up, or two down (the row
                // after the next, counted before the move).
                const int destination = offset < 0 ? target : target + 1;
                model_->moveGroups({static_cast<std::size_t>(row)},
                                   static_cast<std::size_t>(destination));
            },
        .menuForRow =
            [this](int row, QPoint global) {
                // The popup call returns at once and the menu stays open; the chosen entry runs
                // later.
                if (auto* menu = menuForRow(row)) {
                    menu->popup(global);
                }
            },
        .drop = [this](std::set<std::size_t> sources,
                       std::size_t destination) { model_->moveGroups(sources, destination); },
    };
    list_ = new GroupList(std::move(actions));
    // This must come before the connection below, because setting a model gives the view a new
    // selection model.
    list_->setModel(listModel_);
    // A view does not own its delegate; making the list its parent is what frees it.
    list_->setItemDelegate(new GroupSidebarRow(list_));
    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { selectionChanged(); });

    emptyButton_ = new QPushButton(qtText(GroupDetailStrings::newGroup()));
    emptyButton_->setDefault(true);
    connect(emptyButton_, &QPushButton::clicked, this,
            [this] { openPicker_(TemplatePickerPurpose::newGroup); });
    emptyState_ =
        new NVEmptyState(GroupDetailStrings::noGroupsTitle(), GroupDetailStrings::noGroupsMessage(),
                         std::string(NVIcons::group), emptyButton_);

    stack_ = new QStackedWidget;
    stack_->addWidget(list_);
    stack_->addWidget(emptyState_);
    column->addWidget(stack_, 1);

    // One menu serves every row; menuForRow refills it each time.
    menu_ = new NVMenu(this);

    // The list first, then "New Group…": the list is where work starts.
    setTabOrder(list_, newGroupButton_);
    setTabOrder(newGroupButton_, emptyButton_);

    // The list model subscribed to the groups when it was constructed above. applyGroups looks
    // rows up in that model's copy, so it relies on the copy being refreshed before it runs.
    groupsWatch_ = model_->groups.observe([this](const auto&) { applyGroups(); });
    selectionWatch_ = model_->selectedGroupID.observe([this](const auto&) { applySelection(); });
    // Both are called once directly to set the first icon, page and selection, without waiting for
    // a change.
    applyIcons();
    applyGroups();
}

// Returns the shared menu_, so a second call replaces the entries of a menu obtained earlier. A
// row out of range gives null and leaves the menu as it was.
NVMenu* GroupSidebar::menuForRow(int row) {
    const auto& groups = model_->groups();
    if (row < 0 || row >= static_cast<int>(groups.size())) {
        return nullptr;
    }
    // The entries hold the id and not the row, so they still mean the same group if the order
    // changes while the menu is open.
    const Uuid id = groups[static_cast<std::size_t>(row)].id;
    clearMenu(menu_);
    addMenuEntry(menu_, NVStrings::rename(), NVIcons::rename, [model = model_, id] {
        model->selectGroup(id);
        model->beginRenaming();
    });
    addMenuEntry(menu_, GroupDetailStrings::duplicateGroup(), NVIcons::duplicate,
                 [model = model_, id] { model->duplicateGroup(id); });
    menu_->addSeparator();
    // Destructive: its symbol in the danger colour. There is no question.
    addMenuEntry(
        menu_, GroupDetailStrings::deleteGroup(), NVIcons::delete_,
        [model = model_, id] { model->deleteGroup(id); }, NVColors::danger);
    return menu_;
}

void GroupSidebar::applyGroups() {
    // The empty state and the list share one place in the stack; which is shown depends on the
    // view model's groups.
    stack_->setCurrentWidget(model_->groups().empty() ? static_cast<QWidget*>(emptyState_) : list_);
    applySelection();
}

void GroupSidebar::applySelection() {
    // The selection model signals during the calls below, so the flag has to be up around them;
    // selectionChanged would otherwise take them for the user's choice.
    syncing_ = true;
    const auto selected = model_->selectedGroupID();
    // No selection and a selected id that is not listed both end in an empty row, and so in the
    // branch that clears the list.
    const auto row = selected ? listModel_->row(*selected) : std::nullopt;
    if (row) {
        const QModelIndex index = listModel_->index(*row);
        list_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        list_->scrollTo(index);
    } else {
        list_->selectionModel()->clearSelection();
        // Clearing the selection leaves the current row in place, and Delete or F2 would still act
        // on it, as GroupList reads currentIndex. NoUpdate changes the current row without
        // touching the selection.
        list_->selectionModel()->setCurrentIndex({}, QItemSelectionModel::NoUpdate);
    }
    syncing_ = false;
}

void GroupSidebar::selectionChanged() {
    if (syncing_) {
        return;
    }
    const QModelIndexList selected = list_->selectionModel()->selectedIndexes();
    // Stays empty when the user has cleared the selection, and the view model is then told that
    // nothing is selected.
    std::optional<Uuid> id;
    if (!selected.isEmpty()) {
        const auto& groups = model_->groups();
        const int row = selected.first().row();
        if (row >= 0 && row < static_cast<int>(groups.size())) {
            id = groups[static_cast<std::size_t>(row)].id;
        }
    }
    // Choosing the selected group again would drop its unsaved edits.
    if (id != model_->selectedGroupID()) {
        model_->selectGroup(id);
    }
}

void GroupSidebar::applyIcons() {
    // The colour is fixed when the icon is made, so changeEvent calls this again when the palette
    // changes.
    newGroupButton_->setIcon(
        symbolIcon(NVIcons::add, nvColor(NVColors::glyphSecondary, palette())));
}

void GroupSidebar::paintEvent(QPaintEvent*) {
    // A hairline at the trailing edge parts the column from the pane.
    QPainter painter(this);
    // A pen paints half its width on each side of the line. Moving it in by half a hairline keeps
    // all of it inside the widget: at width 240 and a hairline of 1, x is 239.5 and the stroke
    // covers 239 to 240.
    const qreal x = width() - NVMetrics::hairline / 2;
    painter.setPen(QPen(nvColor(NVColors::separator, palette()), NVMetrics::hairline));
    painter.drawLine(QPointF(x, 0), QPointF(x, height()));
}

void GroupSidebar::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) {
        applyIcons();
    } else if (event->type() == QEvent::LanguageChange) {
        // These texts were stored as finished strings in the constructor and do not follow the
        // language by themselves, so each is fetched again.
        newGroupButton_->setAccessibleName(qtText(GroupDetailStrings::newGroup()));
        newGroupButton_->setToolTip(qtText(GroupDetailStrings::newGroup()));
        emptyButton_->setText(qtText(GroupDetailStrings::newGroup()));
        list_->setAccessibleName(qtText(GroupDetailStrings::sidebarTitle()));
    }
    // The base class still gets the event, after the icon or texts are up to date.
    QWidget::changeEvent(event);
}

}  // namespace norvane::FeatureGroupDetail::Views
