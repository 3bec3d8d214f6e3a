/*
 * Builds the sliders for one display's monitor settings and keeps them in step with the model. Two
 * observers drive it: a change of capabilities leads to rebuild(), which replaces the whole
 * content when its shape differs, and a change of control values leads each slider to follow(). In
 * the other direction, letting go of a slider reaches commit(), which writes through the model and
 * comes back to follow() when the last open write has ended. The display id is fixed for a
 * slider's lifetime, so a new display means new sliders.
 */
#include "FeatureGroupDetail/Views/HardwareControls.hpp"

#include <QtCore/QPointer>
#include <QtWidgets/QBoxLayout>
#include <utility>

#include "DesignSystem/Tokens/NVMetrics.hpp"
#include "DesignSystem/Views/NVAccessibility.hpp"
#include "DesignSystem/Views/NVErrorBanner.hpp"
#include "DesignSystem/Views/NVLabel.hpp"
#include "DesignSystem/Views/NVTypography.hpp"
#include "FeatureGroupDetail/Localization/GroupDetailStrings.hpp"
#include "FeatureGroupDetail/Views/GroupDetailControls.hpp"

namespace norvane::FeatureGroupDetail::Views {

using CoreTypes::DDCControl;
using CoreTypes::LocalizableText;
using DesignSystem::NVColors;
using DesignSystem::NVMetrics;
using DesignSystem::NVSpacing;
using DesignSystem::Views::NVErrorBanner;
using DesignSystem::Views::NVLabel;
using DesignSystem::Views::NVTypography;
using DesignSystem::Views::qtText;

namespace {

/// The width of a slider's title column, so the sliders line up.
constexpr qreal kTitleWidth = 132;

// A control without a title of its own gets the section's heading, so the caption and the
// accessible name have text for any value.
LocalizableText title(DDCControl control) {
    switch (control) {
        case DDCControl::brightness:
            return GroupDetailStrings::brightness();
        case DDCControl::contrast:
            return GroupDetailStrings::contrast();
        case DDCControl::volume:
            return GroupDetailStrings::volume();
        default:
            return GroupDetailStrings::hardwareControls();
    }
}

}  // namespace

// MARK: Slider

HardwareControlSlider::HardwareControlSlider(std::shared_ptr<GroupDetailViewModel> model,
                                             std::uint32_t displayID, DDCControl control,
                                             LocalizableText titleText, bool isEnabled,
                                             QWidget* parent)
    : QWidget(parent),
      model_(std::move(model)),
      displayID_(displayID),
      control_(control),
      isEnabled_(isEnabled) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(qRound(NVSpacing::sm));

    auto* caption = new NVLabel(titleText, isEnabled ? NVColors::text : NVColors::textTertiary,
                                NVTypography::subtitle());
    caption->setFixedWidth(qRound(kTitleWidth));
    row->addWidget(caption);

    // Runs on release with the value at the press and the value at the release; the steps between
    // go to valueChanged only.
    slider_ = new ReleaseSlider([this](int before, int after) { commit(before, after); });
    slider_->setAccessibleName(qtText(titleText));
    row->addWidget(slider_, 1);

    // The "0" stands only until the follow() at the end of this constructor.
    value_ = new NVLabel(LocalizableText::verbatim("0"),
                         isEnabled ? NVColors::textSecondary : NVColors::textTertiary,
                         NVTypography::numeric());
    // Room kept for the number, so that the slider beside it need not change length when 9 becomes
    // 10.
    value_->setMinimumWidth(qRound(NVMetrics::minimumHitTarget));
    value_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(value_);
    // Touches the label alone, so dragging from 40 to 60 counts the number up without a write to
    // the model.
    connect(slider_, &QSlider::valueChanged, value_, [this](int value) {
        value_->setText(LocalizableText::verbatim(std::to_string(value)));
    });

    // Read as one element, the slider named by the title.
    DesignSystem::Views::setAccessibleHidden(caption);
    DesignSystem::Views::setAccessibleHidden(value_);
    setEnabled(isEnabled);

    // Observing tells of later changes; the direct follow() picks up a value the model already
    // holds.
    valuesWatch_ = model_->controlValues.observe([this](const auto&) { follow(); });
    follow();
}

// Takes over the model's value unless the person is busy with the slider. The early return for a
// held slider or an open write leaves shown_ as it was, so the next call still sees the
// difference: with 40 shown and 55 in the model, 55 is picked up then.
void HardwareControlSlider::follow() {
    const auto current = model_->value(control_, displayID_);
    // The test of shown_ matters on the first call: with no value in the model both optionals are
    // empty and would compare equal, and the first showing would be skipped.
    if (shown_ && current == shown_) {
        return;  // some other display's or control's value changed
    }
    if (slider_->isHeld() || writing_ > 0) {
        return;  // the person's value wins until its write has ended
    }
    // A display whose value the model doesn't know is shown at 0.
    shown_ = current.value_or(0);
    slider_->showValue(*shown_);
    // Read back from the slider, so the two agree whatever the slider made of the value. It is set
    // here because Qt emits no valueChanged when a value stays the same, as with 0 on a new
    // slider.
    value_->setText(LocalizableText::verbatim(std::to_string(slider_->value())));
}

void HardwareControlSlider::commit(int before, int after) {
    // A press and release that moved nothing writes nothing: the monitor
    // keeps what it has, whatever the slider started at.
    if (!isEnabled_ || before == after) {
        return;
    }
    // Counted before the model is called: were the write to end within that call, the count would
    // otherwise go to -1 and miss the 0 that leads to follow(). Two quick releases make it 2, and
    // only the second end brings it back to 0.
    ++writing_;
    // The write may outlast the slider, as rebuild() can delete it meanwhile; the QPointer is then
    // null and the end is ignored.
    auto ended = [self = QPointer<HardwareControlSlider>(this)] {
        if (self && --self->writing_ == 0) {
            self->follow();
        }
    };
    if (control_ == DDCControl::brightness) {
        model_->setBrightness(after, displayID_, std::move(ended));
    } else {
        model_->setControl(control_, after, displayID_, std::move(ended));
    }
}

// MARK: Controls

HardwareControls::HardwareControls(std::shared_ptr<GroupDetailViewModel> model,
                                   std::uint32_t displayID, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), displayID_(displayID) {
    stack_ = new QVBoxLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);
    stack_->setSpacing(qRound(NVSpacing::sm));
    stack_->addWidget(new NVLabel(GroupDetailStrings::hardwareControls(), NVColors::textSecondary,
                                  NVTypography::caption()));
    // Observed before the refresh below, so that a probe that ends quickly still leads to a
    // rebuild.
    capabilitiesWatch_ = model_->capabilities.observe([this](const auto&) { rebuild(); });
    rebuild();
    model_->refreshCapabilities(displayID_);
}

void HardwareControls::setDisplayID(std::uint32_t displayID) {
    if (displayID == displayID_) {
        return;
    }
    displayID_ = displayID;
    // Shape doesn't hold the display id. Without the reset, two displays with the same abilities
    // would compare equal and the old display's sliders would stay, still writing to it.
    built_.reset();
    rebuild();
    model_->refreshCapabilities(displayID_);
}

// Reads the model afresh for the current display. Brightness is left out of the secondary controls
// because it has a support level of its own and a fixed first place; the others keep the order of
// adjustableControls().
HardwareControls::Shape HardwareControls::shape() const {
    Shape s;
    s.probed = model_->isProbed(displayID_);
    s.brightness = model_->brightnessSupport(displayID_);
    for (const auto control : GroupDetailViewModel::adjustableControls()) {
        if (control != DDCControl::brightness && model_->supports(control, displayID_)) {
            s.secondary.push_back(control);
        }
    }
    return s;
}

void HardwareControls::rebuild() {
    const auto wanted = shape();
    if (built_ == wanted) {
        return;
    }
    built_ = wanted;
    // The new content is in place and showing before the old goes, so that
    // focus on an old slider passes to the new ones.
    QWidget* old = std::exchange(content_, new QWidget);
    // Drops the pointers only; the widgets belong to the old content and go with it.
    sliders_.clear();
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(qRound(NVSpacing::sm));
    if (!wanted.probed) {
        column->addWidget(new NVLabel(GroupDetailStrings::probingControls(), NVColors::textTertiary,
                                      NVTypography::subtitle()));
    } else {
        const bool unavailable = wanted.brightness == BrightnessSupport::unavailable;
        // Once probed, brightness has a row even where it can't be adjusted; it is then disabled.
        sliders_.push_back(new HardwareControlSlider(model_, displayID_, DDCControl::brightness,
                                                     title(DDCControl::brightness),
                                                     isAdjustable(wanted.brightness)));
        column->addWidget(sliders_.back());
        if (unavailable) {
            column->addWidget(new NVErrorBanner(GroupDetailStrings::brightnessUnavailable(),
                                                GroupDetailStrings::brightnessUnavailableDetail(),
                                                NVErrorBanner::Severity::info));
        }
        for (const auto control : wanted.secondary) {
            sliders_.push_back(
                new HardwareControlSlider(model_, displayID_, control, title(control), true));
            column->addWidget(sliders_.back());
        }
        // The note is for a display with nothing to adjust. With brightness unavailable but
        // contrast supported, the disabled slider, the banner and the contrast slider appear
        // without it.
        if (wanted.secondary.empty() && unavailable) {
            auto* note = new NVLabel(GroupDetailStrings::noHardwareControls(),
                                     NVColors::textTertiary, NVTypography::subtitle());
            note->setWordWrap(true);
            column->addWidget(note);
        }
    }
    stack_->addWidget(content_);
    content_->show();
    // Null on the first build, which the constructor makes.
    if (old != nullptr) {
        stack_->removeWidget(old);
        old->hide();
        old->deleteLater();  // a slider of it may be the sender of this turn
    }
    // Not yet set during the constructor's build, so an owner has to order the first controls
    // itself.
    if (onContentChanged) {
        onContentChanged();
    }
}

}  // namespace norvane::FeatureGroupDetail::Views
