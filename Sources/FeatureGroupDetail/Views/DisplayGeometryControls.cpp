/*
 * Edits the geometry of one virtual display through the shared view model. A change runs from a
 * control's callback to a model setter; the draft observer copies the changed display into
 * `spec_`, and `refresh()` redraws the controls from it, so a refused choice falls back to the
 * stored one. Menus and segments report only an index, which is looked up in a list of the same
 * order as the entries. The two size fields differ: they can hold typed text that the draft has
 * not taken, and `commitSize()` decides whether that text is written, kept or dropped.
 */
#include "FeatureGroupDetail/Views/DisplayGeometryControls.hpp"

#include <QtCore/QSignalBlocker>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QCheckBox>
#include <algorithm>

#include "DesignSystem/Tokens/NVMetrics.hpp"
#include "DesignSystem/Views/NVAccessibility.hpp"
#include "DesignSystem/Views/NVLabel.hpp"
#include "DesignSystem/Views/NVTypography.hpp"
#include "FeatureGroupDetail/Localization/GroupDetailStrings.hpp"
#include "FeatureGroupDetail/Model/DisplayRow.hpp"
#include "FeatureGroupDetail/Views/GroupDetailControls.hpp"

namespace norvane::FeatureGroupDetail::Views {

using CoreTypes::DynamicRange;
using CoreTypes::LocalizableText;
using CoreTypes::VirtualDisplaySpec;
using DesignSystem::NVColors;
using DesignSystem::NVSpacing;
using DesignSystem::Views::NVLabel;
using DesignSystem::Views::NVTypography;
using DesignSystem::Views::qtText;

namespace {

// The order is the menu's order. The callback turns an index into a range through this array and
// `refresh()` turns the range back into an index, so index 1 is `high` both ways.
constexpr std::array<DynamicRange, 3> kDynamicRanges{DynamicRange::standard, DynamicRange::high,
                                                     DynamicRange::reference};

LocalizableText dynamicRangeTitle(DynamicRange range) {
    switch (range) {
        case DynamicRange::standard:
            return GroupDetailStrings::dynamicRangeStandard();
        case DynamicRange::high:
            return GroupDetailStrings::dynamicRangeHigh();
        case DynamicRange::reference:
            return GroupDetailStrings::dynamicRangeReference();
    }
    // Reached only by a value that is none of the enumerators; it reads as standard.
    return GroupDetailStrings::dynamicRangeStandard();
}

/// The index of the first entry equal to `value`.
template <class T>
std::optional<int> firstIndex(const std::vector<T>& list, const T& value) {
    // Gives 1 for 120 in {60, 120}, and nothing for a value that is not listed, which the callers
    // pass on as no selection.
    const auto it = std::find(list.begin(), list.end(), value);
    if (it == list.end()) {
        return std::nullopt;
    }
    return static_cast<int>(it - list.begin());
}

}  // namespace

LocalizableText resolutionTitle(const ResolutionOption& option) {
    // Native is tested first, so an option that is both native and HiDPI reads "(Native)".
    if (option.isNative) {
        return LocalizableText("%@ (Native)", {option.dimensions()});
    }
    if (option.isHiDPI) {
        return LocalizableText("%@ (Retina)", {option.dimensions()});
    }
    return LocalizableText::verbatim(option.dimensions());
}

DisplayGeometryControls::DisplayGeometryControls(std::shared_ptr<GroupDetailViewModel> model,
                                                 VirtualDisplaySpec spec, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), spec_(std::move(spec)) {
    auto* grid = controlGrid();
    setLayout(grid);

    resolution_ = new PopUpMenu(GroupDetailStrings::resolution(), [this](int index) {
        // The list is fetched again at the moment of choice. An index of -1, or one past the end
        // of a list that has become shorter, writes nothing, and the refresh below redraws the
        // menu.
        const auto options = model_->resolutionOptions(spec_.id);
        if (index >= 0 && static_cast<std::size_t>(index) < options.size()) {
            model_->setResolution(options[static_cast<std::size_t>(index)], spec_.id);
        }
        refresh();
    });
    // The label is kept in a member because `refresh()` hides it together with the menu for a
    // custom display.
    resolutionLabel_ = gridLabel(GroupDetailStrings::resolution());
    addGridRow(grid, resolutionLabel_, resolution_);

    auto* size = new QWidget;
    auto* sizeRow = new QHBoxLayout(size);
    sizeRow->setContentsMargins(0, 0, 0, 0);
    sizeRow->setSpacing(qRound(NVSpacing::xs));
    // Both fields report to one function, and the flag tells it which side was typed.
    width_ = new NumberField(GroupDetailStrings::pixelWidth(),
                             [this](const QString& typed) { commitSize(typed, true); });
    height_ = new NumberField(GroupDetailStrings::pixelHeight(),
                              [this](const QString& typed) { commitSize(typed, false); });
    auto* times = new NVLabel(LocalizableText::verbatim("\u00D7"), NVColors::textSecondary,
                              NVTypography::subtitle());
    auto* unit =
        new NVLabel(GroupDetailStrings::pixels(), NVColors::textSecondary, NVTypography::caption());
    // The multiplication sign is only decoration, so assistive tools skip it.
    DesignSystem::Views::setAccessibleHidden(times);
    sizeRow->addWidget(width_);
    sizeRow->addWidget(times);
    sizeRow->addWidget(height_);
    sizeRow->addWidget(unit);
    addGridRow(grid,
               gridLabel(GroupDetailStrings::pixelSize(), GroupDetailStrings::pixelSizeHelp()),
               size);

    refreshRate_ = new PopUpMenu(GroupDetailStrings::refreshRate(), [this](int index) {
        const auto rates = model_->refreshRateOptions(spec_.id);
        if (index >= 0 && static_cast<std::size_t>(index) < rates.size()) {
            model_->setRefreshRate(rates[static_cast<std::size_t>(index)], spec_.id);
        }
        refresh();
    });
    addGridRow(grid, gridLabel(GroupDetailStrings::refreshRate()), refreshRate_);

    hiDPI_ = makeSwitch(GroupDetailStrings::hiDPI());
    // `clicked` comes from the user and not from `setChecked()`, so redrawing the switch does not
    // write to the model.
    connect(hiDPI_, &QCheckBox::clicked, this, [this](bool on) {
        model_->setHiDPI(on, spec_.id);
        refresh();
    });
    addGridRow(grid, gridLabel(GroupDetailStrings::hiDPI()), hiDPI_);

    // The segments follow the order of the model's array, since the callback looks up the chosen
    // index in that same array.
    QStringList turns;
    for (const auto degrees : GroupDetailViewModel::rotations) {
        turns << QString::number(degrees) + QStringLiteral("\u00B0");
    }
    rotation_ = new Segments(GroupDetailStrings::rotation(), turns, [this](int index) {
        model_->setRotation(GroupDetailViewModel::rotations.at(static_cast<std::size_t>(index)),
                            spec_.id);
        refresh();
    });
    addGridRow(grid, gridLabel(GroupDetailStrings::rotation()), rotation_);

    dynamicRange_ = new PopUpMenu(GroupDetailStrings::dynamicRange(), [this](int index) {
        if (index >= 0 && static_cast<std::size_t>(index) < kDynamicRanges.size()) {
            model_->setDynamicRange(kDynamicRanges[static_cast<std::size_t>(index)], spec_.id);
        }
        refresh();
    });
    addGridRow(
        grid, gridLabel(GroupDetailStrings::dynamicRange(), GroupDetailStrings::dynamicRangeHelp()),
        dynamicRange_);

    // Only the draft changes a display; follow it.
    draftWatch_ = model_->draft.observe([this](const auto&) {
        // If the draft no longer has this display, `spec_` keeps its last value and nothing is
        // redrawn.
        if (auto current = model_->draftSpec(spec_.id)) {
            spec_ = std::move(*current);
            refresh();
        }
    });
    // The menus were created without entries, so this call gives them their first choices.
    refresh();
}

// Members such as `model_` and `spec_` are destroyed before QWidget's destructor runs, so a commit
// arriving then would use dead objects.
DisplayGeometryControls::~DisplayGeometryControls() {
    // QWidget's destructor hides the window, which takes focus from a size
    // field and would commit its text into this half-destroyed object.
    width_->blockSignals(true);
    height_->blockSignals(true);
}

void DisplayGeometryControls::setSpec(VirtualDisplaySpec spec) {
    // Compared before the assignment below, which overwrites the old id.
    const bool another = spec.id != spec_.id;
    spec_ = std::move(spec);
    if (another) {
        // Another display now: a size typed for the old one and not yet
        // handed over goes with it, as the name being edited does.
        width_->resetTo(spec_.pixelWidth);
        height_->resetTo(spec_.pixelHeight);
    }
    refresh();
}

void DisplayGeometryControls::refresh() {
    // Every list and choice is asked of the model again: none is kept here.
    const bool custom = model_->isCustomDisplay(spec_.id);
    resolutionLabel_->setVisible(!custom);
    resolution_->setVisible(!custom);
    if (!custom) {
        const auto options = model_->resolutionOptions(spec_.id);
        QStringList titles;
        for (const auto& option : options) {
            titles << qtText(resolutionTitle(option));
        }
        const auto selected = model_->selectedResolution(spec_.id);
        // Nothing is selected when the model names no resolution, or names one that is not in the
        // list.
        resolution_->setChoices(titles, selected ? firstIndex(options, *selected) : std::nullopt);
    }

    width_->showValue(spec_.pixelWidth);
    height_->showValue(spec_.pixelHeight);

    const auto rates = model_->refreshRateOptions(spec_.id);
    QStringList rateTitles;
    for (const double rate : rates) {
        rateTitles << QString::fromStdString(DisplayDetail::hertz(rate));
    }
    // The rates are compared exactly: a stored 59.94 is found only if the list holds the very same
    // double, otherwise no entry is selected.
    refreshRate_->setChoices(rateTitles, firstIndex(rates, spec_.refreshRate));

    {
        // Silences the switch for this one programmatic change; the inner scope lets its signals
        // through again at once.
        const QSignalBlocker quiet(hiDPI_);
        hiDPI_->setChecked(spec_.hiDPI);
    }

    const auto& rotations = GroupDetailViewModel::rotations;
    // Copied into a vector because `firstIndex()` takes one. A rotation that is not in the array
    // leaves no segment chosen.
    rotation_->setChosen(
        firstIndex(std::vector<std::int64_t>(rotations.begin(), rotations.end()), spec_.rotation));

    QStringList rangeTitles;
    for (const auto range : kDynamicRanges) {
        rangeTitles << qtText(dynamicRangeTitle(range));
    }
    const auto range = std::find(kDynamicRanges.begin(), kDynamicRanges.end(), spec_.dynamicRange);
    dynamicRange_->setChoices(
        rangeTitles, range == kDynamicRanges.end()
                         ? std::nullopt
                         : std::optional(static_cast<int>(range - kDynamicRanges.begin())));
}

// Takes the text of one size field and pairs it with the other side. With 1920 × 1080 stored and
// 2560 typed as the width, the model is asked for 2560 × 1080. If both stored sides are out of
// bounds, an accepted width such as 2560 stays in its field; typing 1600 as the height then finds
// it waiting and asks for 2560 × 1600.
void DisplayGeometryControls::commitSize(const QString& typed, bool isWidth) {
    auto* field = isWidth ? width_ : height_;
    auto* other = isWidth ? height_ : width_;
    const auto& bounds = GroupDetailViewModel::pixelSizeBounds;
    const auto value = parseInteger(typed.toStdString());
    // A size typed into the other field that waits there: the one way to
    // repair a display stored at a size out of bounds, which cannot be
    // paired with a new value of one side alone.
    const auto waiting =
        other->isModified() ? parseInteger(other->text().toStdString()) : std::nullopt;
    // Text that is not a whole number skips this block, and the field returns to the draft's size.
    if (value) {
        const auto otherValue = waiting.value_or(isWidth ? spec_.pixelHeight : spec_.pixelWidth);
        const auto width = isWidth ? *value : otherValue;
        const auto height = isWidth ? otherValue : *value;
        // Typing the stored size again makes no edit of the draft.
        if (width != spec_.pixelWidth || height != spec_.pixelHeight) {
            model_->setPixelSize(width, height, spec_.id);
        }
        // Read after the write above, because the draft observer may have replaced `spec_` during
        // that call. A repaired size therefore no longer counts as out of bounds.
        const bool storedOutOfBounds =
            !bounds.contains(spec_.pixelWidth) || !bounds.contains(spec_.pixelHeight);
        if (storedOutOfBounds && bounds.contains(*value) && !waiting) {
            return;  // kept, to be taken with the other side
        }
    }
    // What the draft holds now, whether the value was taken or not.
    field->resetTo(isWidth ? spec_.pixelWidth : spec_.pixelHeight);
    // The waiting text has had its turn with this commit, so its field goes back to the draft too.
    if (waiting) {
        other->resetTo(isWidth ? spec_.pixelHeight : spec_.pixelWidth);
    }
}

}  // namespace norvane::FeatureGroupDetail::Views
