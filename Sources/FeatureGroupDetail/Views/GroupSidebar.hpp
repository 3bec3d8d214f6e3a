#pragma once

#include <QtCore/QAbstractListModel>
#include <QtWidgets/QListView>
#include <QtWidgets/QStyledItemDelegate>
#include <QtWidgets/QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "CoreTypes/Support/Observable.hpp"
#include "FeatureGroupDetail/Model/TemplatePickerPurpose.hpp"
#include "FeatureGroupDetail/ViewModel/GroupDetailViewModel.hpp"

class QMenu;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace norvane::DesignSystem::Views {
class NVEmptyState;
class NVMenu;
}  // namespace norvane::DesignSystem::Views

namespace norvane::FeatureGroupDetail::Views {

/// The saved groups as list rows, read from the model each time they are
/// asked for. Rows carry the group's id, its symbol, its display count and
/// whether the engine has it active; a drag carries the rows' offsets. It
/// never moves rows itself: a drop is handed to the model, whose saved order
/// the list then shows.
class GroupListModel final : public QAbstractListModel {
public:
    enum Role {
        idRole = Qt::UserRole + 1,
        symbolRole,
        countRole,
        activeRole,
    };

    explicit GroupListModel(std::shared_ptr<GroupDetailViewModel> model, QObject* parent = nullptr);

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] Qt::ItemFlags flags(const QModelIndex& index) const override;
    [[nodiscard]] Qt::DropActions supportedDropActions() const override;
    [[nodiscard]] QStringList mimeTypes() const override;
    [[nodiscard]] QMimeData* mimeData(const QModelIndexList& indexes) const override;

    /// The row offsets a drag of this list carries; none when it is not one.
    static std::optional<std::set<std::size_t>> draggedRows(const QMimeData* data);
    /// The row of the group with `id`, when it is listed.
    [[nodiscard]] std::optional<int> row(const CoreTypes::Uuid& id) const;

private:
    std::shared_ptr<GroupDetailViewModel> model_;
    std::vector<CoreTypes::DisplayGroup> groups_;
    std::optional<CoreTypes::Uuid> active_;
    CoreTypes::Connection groupsWatch_;
    CoreTypes::Connection engineWatch_;
};

/// Paints one group: its symbol, the name over the display count, and the
/// check mark of the active group, at least one control high.
class GroupSidebarRow final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const override;
};

/// The list itself: keys for the selected group (Delete, F2, Alt+Up and
/// Alt+Down, the menu key) and drops that ask the model to reorder.
class GroupList final : public QListView {
public:
    /// What the list asks its sidebar to do.
    struct Actions {
        std::function<void(int row)> deleteRow;
        std::function<void(int row)> renameRow;
        std::function<void(int row, int offset)> moveRow;
        std::function<void(int row, QPoint global)> menuForRow;
        std::function<void(std::set<std::size_t> sources, std::size_t destination)> drop;
    };

    explicit GroupList(Actions actions, QWidget* parent = nullptr);

    /// The row a drop at `position` goes before: the row under it, or the
    /// one after when it is in that row's lower half; the count below the
    /// last row.
    [[nodiscard]] int dropDestination(QPoint position) const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    Actions actions_;
};

/// The editor's left column: the title "Groups" with "New Group…", the list
/// of saved groups (or, with none, an empty state that offers "New
/// Group…"), each group with Rename, Duplicate and Delete. Selecting a row
/// selects the group in the model; everything else the list shows follows
/// the model.
class GroupSidebar : public QWidget {
public:
    /// `openPicker` opens the template picker for a new group.
    GroupSidebar(std::shared_ptr<GroupDetailViewModel> model,
                 std::function<void(TemplatePickerPurpose)> openPicker, QWidget* parent = nullptr);

    [[nodiscard]] GroupList* list() const { return list_; }
    [[nodiscard]] GroupListModel* listModel() const { return listModel_; }
    [[nodiscard]] QToolButton* newGroupButton() const { return newGroupButton_; }
    [[nodiscard]] DesignSystem::Views::NVEmptyState* emptyState() const { return emptyState_; }
    [[nodiscard]] QPushButton* emptyStateButton() const { return emptyButton_; }

    /// The menu of the group in `row`: Rename, Duplicate, Delete.
    [[nodiscard]] DesignSystem::Views::NVMenu* menuForRow(int row);

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void applyGroups();
    void applySelection();
    void selectionChanged();
    void applyIcons();

    std::shared_ptr<GroupDetailViewModel> model_;
    std::function<void(TemplatePickerPurpose)> openPicker_;
    GroupListModel* listModel_ = nullptr;
    GroupList* list_ = nullptr;
    QToolButton* newGroupButton_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    DesignSystem::Views::NVEmptyState* emptyState_ = nullptr;
    QPushButton* emptyButton_ = nullptr;
    DesignSystem::Views::NVMenu* menu_ = nullptr;
    /// Set while the list is made to show the model's selection, which is no
    /// word to the model.
    bool syncing_ = false;
    CoreTypes::Connection groupsWatch_;
    CoreTypes::Connection selectionWatch_;
};

}  // namespace norvane::FeatureGroupDetail::Views
