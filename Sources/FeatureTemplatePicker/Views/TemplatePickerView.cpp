/*
 * Builds the picker sheet and keeps it in step with the view model: a search field, a scrolling
 * area with clones, a custom form and the catalogue by family, and a footer. User input goes to
 * the model, and the widgets follow its observed values through followSearchText(),
 * followSections() and followClones(). Rows are made on first need, kept by id and afterwards
 * shown, hidden or reordered by arrange(). A pick passes through pickWith(), which has to allow
 * for the view being deleted during the call, and an accepted one ends in close().
 */
#include "FeatureTemplatePicker/Views/TemplatePickerView.hpp"

#include <QtCore/QPointer>
#include <QtGui/QKeySequence>
#include <QtGui/QPainter>
#include <QtGui/QShortcut>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QDialog>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <unordered_set>

#include "DesignSystem/Localization/NVStrings.hpp"
#include "DesignSystem/Tokens/NVIcons.hpp"
#include "DesignSystem/Tokens/NVMetrics.hpp"
#include "DesignSystem/Views/NVAccessibility.hpp"
#include "DesignSystem/Views/NVEmptyState.hpp"
#include "DesignSystem/Views/NVLabel.hpp"
#include "DesignSystem/Views/NVPalette.hpp"
#include "DesignSystem/Views/NVSectionHeader.hpp"
#include "DesignSystem/Views/NVTypography.hpp"
#include "FeatureTemplatePicker/Views/CustomTemplateForm.hpp"
#include "FeatureTemplatePicker/Views/TemplatePickerRow.hpp"
#include "FeatureTemplatePicker/Views/TemplatePickerSearchField.hpp"

namespace norvane::FeatureTemplatePicker::Views {

using CoreTypes::CatalogFamily;
using CoreTypes::LocalizableText;
using DesignSystem::NVColors;
using DesignSystem::NVIcons;
using DesignSystem::NVSpacing;
namespace DSV = DesignSystem::Views;

namespace {

// The order of the sections from top to bottom. The size of this array also sizes the list that
// followSections() indexes by slot(), so each family's value has to lie below it, 0 to 4 for these
// five.
constexpr std::array kFamilies{CatalogFamily::external, CatalogFamily::macbook, CatalogFamily::iMac,
                               CatalogFamily::iPad, CatalogFamily::common};
constexpr int kMinimumWidth = 520;
constexpr int kMinimumHeight = 560;

std::size_t slot(CatalogFamily family) {
    return static_cast<std::size_t>(family);
}

/// A hairline across the sheet.
class Divider final : public QWidget {
public:
    Divider() {
        setFixedHeight(static_cast<int>(DesignSystem::NVMetrics::hairline));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), DSV::nvColor(NVColors::separator, palette()));
    }
};

QVBoxLayout* column(QWidget* owner, qreal spacing, qreal margin = 0) {
    auto* layout = new QVBoxLayout(owner);
    const int m = qRound(margin);
    layout->setContentsMargins(m, m, m, m);
    layout->setSpacing(qRound(spacing));
    return layout;
}

/// A titled block of rows: the header inset to line up with the rows'
/// content, the rows under it without gaps.
QWidget* sectionBox(DSV::NVSectionHeader* header, QVBoxLayout*& rows) {
    auto* box = new QWidget;
    auto* layout = column(box, NVSpacing::sm);
    auto* inset = new QHBoxLayout;
    const int side = qRound(NVSpacing::sm);
    inset->setContentsMargins(side, 0, side, 0);
    inset->addWidget(header);
    layout->addLayout(inset);
    // Handed back to the caller so that it can be filled later. Being nested in the box's layout,
    // it makes the widgets added to it children of the box.
    rows = new QVBoxLayout;
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    layout->addLayout(rows);
    return box;
}

/// Puts `widgets` into `layout` in order, unless they are there already.
template <class Widget>
void arrange(QVBoxLayout* layout, std::vector<Widget*>& shown, std::vector<Widget*> wanted) {
    // Compares pointers and their order, so an update that brings the same rows leaves the layout
    // alone.
    if (shown == wanted) {
        return;
    }
    // Going from A, B, C to C, D: A and B are hidden, the layout is emptied, C and D are added in
    // order, and D is shown. C is not hidden in between.
    const std::unordered_set<Widget*> keep(wanted.begin(), wanted.end());
    for (auto* widget : shown) {
        if (!keep.contains(widget)) {
            widget->hide();
        }
    }
    while (QLayoutItem* item = layout->takeAt(0)) {
        // Deletes only the layout item; the widget belongs to its parent and stays for later use.
        delete item;
    }
    for (auto* widget : wanted) {
        layout->addWidget(widget);
        // isHidden() asks for the widget's own flag; isVisible() would be false for each row while
        // a parent is hidden.
        if (widget->isHidden()) {
            widget->show();
        }
    }
    shown = std::move(wanted);
}

}  // namespace

TemplatePickerView::TemplatePickerView(std::shared_ptr<TemplatePickerViewModel> viewModel,
                                       LocalizableText title,
                                       std::optional<LocalizableText> subtitle, Dismiss dismiss,
                                       QWidget* parent)
    : QWidget(parent), viewModel_(std::move(viewModel)), dismiss_(std::move(dismiss)) {
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    auto* layout = column(this, 0);
    layout->addWidget(buildHeader(std::move(title), std::move(subtitle)));
    layout->addWidget(new Divider);
    layout->addWidget(buildResults(), 1);
    layout->addWidget(new Divider);
    layout->addWidget(buildFooter());

    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Escape works while the focus is in the view or one of its children, and is left alone
    // elsewhere in the window.
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, [this] { close(false); });

    auto& model = *viewModel_;
    // The callbacks capture this, so what observe() returns is kept in a member and goes away with
    // the view.
    connections_.push_back(
        model.searchText.observe([this](const std::string& text) { followSearchText(text); }));
    connections_.push_back(model.sections.observe([this](const auto&) { followSections(); }));
    // Sections and availability can change one after the other; followSections() reads both afresh
    // each time, so their order doesn't matter.
    connections_.push_back(model.catalogUnavailable.observe([this](bool) { followSections(); }));
    connections_.push_back(model.cloneCandidates.observe([this](const auto&) { followClones(); }));
    connections_.push_back(model.cloneUnavailable.observe([this](bool) { followClones(); }));
    connections_.push_back(model.pickRefusal.observe([this](const auto& reason) {
        if (reason) {
            refusal_->setMessage(*reason);
        }
        refusal_->setVisible(reason.has_value());
    }));
    // A first pass for what the model already holds; the widgets these calls use have all been
    // built by now.
    followSearchText(model.searchText());
    followSections();
    followClones();
}

TemplatePickerView::TemplatePickerView(std::shared_ptr<TemplatePickerViewModel> viewModel,
                                       QWidget* parent)
    : TemplatePickerView(std::move(viewModel), LocalizableText("Add a Display"), std::nullopt, {},
                         parent) {}

QWidget* TemplatePickerView::buildHeader(LocalizableText title,
                                         std::optional<LocalizableText> subtitle) {
    auto* header = new QWidget;
    auto* layout = column(header, NVSpacing::md, NVSpacing::lg);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(qRound(NVSpacing::xxs));
    title_ = new DSV::NVLabel(std::move(title), NVColors::text, DSV::NVTypography::title());
    DSV::setAccessibleRole(title_, QAccessible::Heading);
    title_->setAccessibleName(title_->text());
    titles->addWidget(title_);
    if (subtitle) {
        subtitle_ = new DSV::NVLabel(std::move(*subtitle), NVColors::textSecondary,
                                     DSV::NVTypography::subtitle());
        subtitle_->setWordWrap(true);
        titles->addWidget(subtitle_);
    }
    layout->addLayout(titles);

    // Neither callback touches the field. The text goes to the model, whose searchText observer
    // brings it back through followSearchText(); there setText() finds it already in place after
    // typing and replaces it after a clear.
    search_ = new TemplatePickerSearchField(
        {.onEdit = [this](std::string text) { viewModel_->setSearchText(std::move(text)); },
         .onClear = [this] { viewModel_->setSearchText({}); },
         .onFocusChanged = {}});
    layout->addWidget(search_);
    return header;
}

QWidget* TemplatePickerView::buildResults() {
    results_ = new QScrollArea;
    results_->setFrameShape(QFrame::NoFrame);
    // The content is resized with the viewport, and as the horizontal bar is off, long rows are
    // elided instead of scrolled sideways.
    results_->setWidgetResizable(true);
    results_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Rows take keyboard focus themselves; the area scrolls to them.
    results_->setFocusPolicy(Qt::NoFocus);
    results_->viewport()->setAutoFillBackground(false);

    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    auto* layout = column(content, NVSpacing::xl, NVSpacing::lg);

    cloneSection_ =
        sectionBox(new DSV::NVSectionHeader(
                       LocalizableText("Clone a Connected Display"),
                       LocalizableText("Copies the display's current resolution and refresh rate."),
                       std::string(NVIcons::display)),
                   cloneRowsLayout_);
    cloneNotice_ =
        new TemplatePickerNotice(LocalizableText("The connected displays couldn't be read."));
    cloneNotice_->hide();
    cloneSection_->layout()->addWidget(cloneNotice_);
    layout->addWidget(cloneSection_);

    form_ = new CustomTemplateForm(viewModel_, [this] {
        pickWith([](TemplatePickerViewModel& model) { return model.pickCustom(); });
    });
    layout->addWidget(form_);

    // One parent for the catalogue's widgets, so that followSections() can hide them together
    // while it changes them.
    catalogPart_ = new QWidget;
    auto* catalog = column(catalogPart_, NVSpacing::xl);
    catalogueUnavailable_ = new DSV::NVEmptyState(
        LocalizableText("Catalogue Unavailable"),
        LocalizableText("You can still clone a connected display, or describe one yourself."),
        std::string(NVIcons::warning));
    catalog->addWidget(catalogueUnavailable_);
    noResults_ = new DSV::NVEmptyState(LocalizableText("No Matching Displays"), std::nullopt,
                                       std::string(NVIcons::search));
    catalog->addWidget(noResults_);
    // The sections exist from the start, even for families without entries; later updates only
    // change their rows and visibility.
    for (const auto family : kFamilies) {
        auto& section = sections_[slot(family)];
        section.header = new DSV::NVSectionHeader(TemplatePickerStrings::familyTitle(family),
                                                  std::nullopt, std::string(familySymbol(family)));
        section.box = sectionBox(section.header, section.rows);
        section.box->hide();
        catalog->addWidget(section.box);
    }
    layout->addWidget(catalogPart_);
    layout->addStretch();
    results_->setWidget(content);
    return results_;
}

QWidget* TemplatePickerView::buildFooter() {
    auto* footer = new QWidget;
    auto* row = new QHBoxLayout(footer);
    const int margin = qRound(NVSpacing::lg);
    row->setContentsMargins(margin, margin, margin, margin);
    row->setSpacing(qRound(NVSpacing::md));
    refusal_ = new TemplatePickerNotice(LocalizableText::verbatim({}));
    refusal_->setContentsMargins(0, 0, 0, 0);
    refusal_->hide();
    row->addWidget(refusal_, 1);
    // Holds the Cancel button at the right while the notice is hidden.
    row->addStretch();
    cancel_ = new QPushButton(DSV::qtText(DesignSystem::NVStrings::cancel()));
    // Return in a field must not press it.
    cancel_->setAutoDefault(false);
    cancel_->setDefault(false);
    connect(cancel_, &QPushButton::clicked, this, [this] { close(false); });
    row->addWidget(cancel_, 0, Qt::AlignVCenter);
    return footer;
}

void TemplatePickerView::followSearchText(const std::string& text) {
    search_->setText(text);
    // A text of spaces is a search too.
    const LocalizableText title(text.empty() ? "No Displays in the Catalogue"
                                             : "No Matching Displays");
    noResults_->titleLabel()->setText(title);
    noResults_->setAccessibleName(DSV::qtText(title));
}

CatalogEntryRow* TemplatePickerView::rowFor(const CoreTypes::CatalogEntry& entry,
                                            FamilySection& section) {
    // Inserts a null pointer for a new id, which is then filled in, so later searches find the
    // same row. Ids have to be unique: two entries sharing one would share a row, and arrange()
    // would be given it twice.
    auto& row = catalogRows_[entry.id];
    if (row == nullptr) {
        // Captures a copy of the entry, because the reference points into sections that the next
        // search may replace. The inner lambda can refer to that copy: the row's click handler
        // runs its own copy of the action, which lasts through the call even if the pick deletes
        // the row.
        row = new CatalogEntryRow(entry, [this, entry] {
            pickWith([&entry](TemplatePickerViewModel& model) { return model.pick(entry); });
        });
        row->setParent(section.box);
        // An explicit hide keeps the row from appearing along with its parent; arrange() shows it
        // when it is wanted.
        row->hide();
    }
    return row;
}

void TemplatePickerView::followSections() {
    const auto& model = *viewModel_;
    // Collected for all families first; one that the model's sections leave out keeps an empty
    // list, and its box is hidden below.
    std::array<std::vector<CatalogEntryRow*>, kFamilies.size()> wanted;
    for (const auto& found : model.sections()) {
        auto& section = sections_[slot(found.family)];
        auto& rows = wanted[slot(found.family)];
        rows.reserve(found.entries.size());
        for (const auto& entry : found.entries) {
            rows.push_back(rowFor(entry, section));
        }
    }
    // Rows shown and hidden under a hidden part cost only a flag each; the
    // part is shown again once, with the rows it then holds.
    const bool wasShown = !catalogPart_->isHidden();
    catalogPart_->hide();
    for (const auto family : kFamilies) {
        auto& section = sections_[slot(family)];
        auto& rows = wanted[slot(family)];
        // Read before arrange(), which is given the list by move.
        const bool show = !rows.empty();
        arrange(section.rows, section.shown, std::move(rows));
        // True when the box is in the wrong state: hidden though it has rows, or shown though it
        // has none.
        if (section.box->isHidden() == show) {
            section.box->setVisible(show);
        }
    }
    catalogueUnavailable_->setVisible(model.catalogUnavailable());
    noResults_->setVisible(model.hasNoCatalogResults());
    catalogPart_->setVisible(wasShown);
}

void TemplatePickerView::followClones() {
    const auto& model = *viewModel_;
    std::vector<CloneDisplayRow*> wanted;
    // When the displays can't be read the list stays empty, whatever candidates the model holds,
    // so arrange() hides the rows shown before.
    if (!model.cloneUnavailable()) {
        for (const auto& display : model.cloneCandidates()) {
            auto& row = cloneRows_[display.displayID];
            if (row == nullptr) {
                row = new CloneDisplayRow(display, [this, display] {
                    pickWith(
                        [&display](TemplatePickerViewModel& m) { return m.pickClone(display); });
                });
                row->setParent(cloneSection_);
                row->hide();
            }
            wanted.push_back(row);
        }
    }
    arrange(cloneRowsLayout_, shownClones_, std::move(wanted));
    cloneNotice_->setVisible(model.cloneUnavailable());
    // Three cases: unreadable displays show the notice, candidates show their rows, and a readable
    // but empty list hides the whole section, header included.
    cloneSection_->setVisible(model.cloneUnavailable() || !model.cloneCandidates().empty());
}

void TemplatePickerView::pickWith(const std::function<bool(TemplatePickerViewModel&)>& pick) {
    // The editor's on-pick may close and delete the sheet, and with it this
    // view and the last other owner of the view model.
    const auto model = viewModel_;
    // Turns null when the view is destroyed, so after the pick the view is used only if it still
    // exists. A pick that returns false leaves the sheet open.
    const QPointer<TemplatePickerView> self(this);
    const bool handed = pick(*model);
    if (self && handed) {
        close(true);
    }
}

// A dismiss callback takes precedence and isn't told whether something was picked. Otherwise the
// dialog around the view is accepted or rejected; with neither, nothing happens.
void TemplatePickerView::close(bool picked) {
    if (dismiss_) {
        const auto dismiss = dismiss_;  // may delete this view
        dismiss();
        return;
    }
    if (auto* dialog = qobject_cast<QDialog*>(window())) {
        if (picked) {
            dialog->accept();
        } else {
            dialog->reject();
        }
    }
}

QWidget* TemplatePickerView::section(CatalogFamily family) const {
    return sections_[slot(family)].box;
}

DSV::NVSectionHeader* TemplatePickerView::sectionHeader(CatalogFamily family) const {
    return sections_[slot(family)].header;
}

const std::vector<CatalogEntryRow*>& TemplatePickerView::shownRows(CatalogFamily family) const {
    return sections_[slot(family)].shown;
}

// Also finds a row that is hidden now, since rows stay in the map after a search leaves them out;
// null for an id that never had one.
CatalogEntryRow* TemplatePickerView::catalogRow(const std::string& entryID) const {
    const auto found = catalogRows_.find(entryID);
    return found == catalogRows_.end() ? nullptr : found->second;
}

CloneDisplayRow* TemplatePickerView::cloneRow(std::uint32_t displayID) const {
    const auto found = cloneRows_.find(displayID);
    return found == cloneRows_.end() ? nullptr : found->second;
}

// Each time the view is shown, typing goes straight to the search field.
void TemplatePickerView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    search_->setFocused(true);
}

void TemplatePickerView::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), DSV::nvColor(NVColors::background, palette()));
}

QDialog* openTemplatePickerSheet(QWidget* parent,
                                 std::shared_ptr<const CoreTypes::CatalogProviding> catalog,
                                 std::shared_ptr<CoreTypes::DisplayProviding> displays,
                                 TemplatePickerViewModel::OnPick onPick) {
    auto* dialog = new QDialog(parent);
    // The dialog deletes itself on closing, and the view with it, so the returned pointer is good
    // only until then.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto* view = new TemplatePickerView(std::make_shared<TemplatePickerViewModel>(
        std::move(catalog), std::move(displays), std::move(onPick)));
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
    dialog->setWindowTitle(view->titleLabel()->text());
    // Takes the larger value of each dimension: 520 × 560 against 560 × 680 gives 560 × 680.
    dialog->resize(QSize(kMinimumWidth, kMinimumHeight).expandedTo(QSize(560, 680)));
    dialog->open();  // window-modal
    return dialog;
}

// The view is returned without a parent, so the caller has to place it or delete it. With an empty
// dismiss it closes the dialog it sits in, if there is one.
QWidget* makeTemplatePickerView(std::shared_ptr<const CoreTypes::CatalogProviding> catalog,
                                std::shared_ptr<CoreTypes::DisplayProviding> displays,
                                TemplatePickerViewModel::OnPick onPick, LocalizableText title,
                                std::optional<LocalizableText> subtitle,
                                TemplatePickerView::Dismiss dismiss) {
    return new TemplatePickerView(std::make_shared<TemplatePickerViewModel>(
                                      std::move(catalog), std::move(displays), std::move(onPick)),
                                  std::move(title), std::move(subtitle), std::move(dismiss));
}

}  // namespace norvane::FeatureTemplatePicker::Views
