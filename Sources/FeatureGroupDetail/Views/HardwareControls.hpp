#pragma once

#include <QtWidgets/QWidget>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "CoreTypes/Model/DDCControl.hpp"
#include "CoreTypes/Support/Observable.hpp"
#include "CoreTypes/Text/LocalizableText.hpp"
#include "FeatureGroupDetail/Model/BrightnessSupport.hpp"
#include "FeatureGroupDetail/ViewModel/GroupDetailViewModel.hpp"

class QVBoxLayout;

namespace norvane::DesignSystem::Views {
class NVLabel;
}

namespace norvane::FeatureGroupDetail::Views {

class ReleaseSlider;

/// One monitor setting of a live display: its title, a 0 to 100 slider and
/// the number it is at. Moving the slider only shows the number; letting go
/// writes the value through the model, when it differs from the value at
/// the press. It follows the value the model holds, once its own writes
/// have ended.
class HardwareControlSlider : public QWidget {
public:
    HardwareControlSlider(std::shared_ptr<GroupDetailViewModel> model, std::uint32_t displayID,
                          CoreTypes::DDCControl control, CoreTypes::LocalizableText title,
                          bool isEnabled, QWidget* parent = nullptr);

    [[nodiscard]] CoreTypes::DDCControl control() const { return control_; }
    [[nodiscard]] ReleaseSlider* slider() const { return slider_; }
    [[nodiscard]] DesignSystem::Views::NVLabel* valueLabel() const { return value_; }

private:
    void commit(int before, int after);
    void follow();

    std::shared_ptr<GroupDetailViewModel> model_;
    std::uint32_t displayID_;
    CoreTypes::DDCControl control_;
    bool isEnabled_;
    ReleaseSlider* slider_ = nullptr;
    DesignSystem::Views::NVLabel* value_ = nullptr;
    /// The model's value last shown, to tell when it changes.
    std::optional<int> shown_;
    /// Writes of this slider not yet ended. Meanwhile the stored value
    /// trails the slider, which stays where it was let go.
    int writing_ = 0;
    CoreTypes::Connection valuesWatch_;
};

/// Brightness, contrast and volume of one live display, as far as it
/// supports them, under the heading "Hardware Controls". It asks the model
/// to probe the display when made and whenever the display changes, and
/// says so until the probe is done.
class HardwareControls : public QWidget {
public:
    HardwareControls(std::shared_ptr<GroupDetailViewModel> model, std::uint32_t displayID,
                     QWidget* parent = nullptr);

    [[nodiscard]] std::uint32_t displayID() const { return displayID_; }
    /// Shows another display, and probes it.
    void setDisplayID(std::uint32_t displayID);

    /// The sliders shown, in order; none before the probe.
    [[nodiscard]] const std::vector<HardwareControlSlider*>& sliders() const { return sliders_; }

    /// Told after the content was made again (the probe ended, the display
    /// changed), so that an owner can put the new controls in keyboard order.
    std::function<void()> onContentChanged;

private:
    /// What the content is made of; it is made again only when this changes,
    /// so a value that changes never rebuilds a slider under the pointer.
    struct Shape {
        bool probed = false;
        BrightnessSupport brightness = BrightnessSupport::unknown;
        std::vector<CoreTypes::DDCControl> secondary;
        bool operator==(const Shape&) const = default;
    };
    [[nodiscard]] Shape shape() const;
    void rebuild();

    std::shared_ptr<GroupDetailViewModel> model_;
    std::uint32_t displayID_;
    QVBoxLayout* stack_ = nullptr;
    QWidget* content_ = nullptr;
    std::vector<HardwareControlSlider*> sliders_;
    std::optional<Shape> built_;
    CoreTypes::Connection capabilitiesWatch_;
};

}  // namespace norvane::FeatureGroupDetail::Views
