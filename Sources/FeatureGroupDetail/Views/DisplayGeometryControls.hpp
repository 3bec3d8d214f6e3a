#pragma once

#include <QtWidgets/QWidget>
#include <array>
#include <memory>

#include "CoreTypes/Model/VirtualDisplaySpec.hpp"
#include "CoreTypes/Support/Observable.hpp"
#include "FeatureGroupDetail/Model/ResolutionOption.hpp"
#include "FeatureGroupDetail/ViewModel/GroupDetailViewModel.hpp"

class QCheckBox;

namespace norvane::FeatureGroupDetail::Views {

class NumberField;
class PopUpMenu;
class Segments;

/// A resolution choice as the menu shows it: "2560 × 1440 (Native)",
/// "1920 × 1080 (Retina)", or the size alone.
CoreTypes::LocalizableText resolutionTitle(const ResolutionOption& option);

/// The geometry of one virtual display of the draft: resolution (for a
/// display from the catalogue), pixel size, refresh rate, HiDPI, rotation and
/// dynamic range. Each control shows the display as the draft holds it and
/// writes through one operation of the model; the model's limits decide.
class DisplayGeometryControls : public QWidget {
public:
    DisplayGeometryControls(std::shared_ptr<GroupDetailViewModel> model,
                            CoreTypes::VirtualDisplaySpec spec, QWidget* parent = nullptr);
    ~DisplayGeometryControls() override;
    DisplayGeometryControls(const DisplayGeometryControls&) = delete;
    DisplayGeometryControls& operator=(const DisplayGeometryControls&) = delete;

    /// Shows another display (or the same one changed) in place.
    void setSpec(CoreTypes::VirtualDisplaySpec spec);

    [[nodiscard]] PopUpMenu* resolutionMenu() const { return resolution_; }
    [[nodiscard]] NumberField* widthField() const { return width_; }
    [[nodiscard]] NumberField* heightField() const { return height_; }
    [[nodiscard]] PopUpMenu* refreshRateMenu() const { return refreshRate_; }
    [[nodiscard]] QCheckBox* hiDPISwitch() const { return hiDPI_; }
    [[nodiscard]] Segments* rotationControl() const { return rotation_; }
    [[nodiscard]] PopUpMenu* dynamicRangeMenu() const { return dynamicRange_; }

private:
    void refresh();
    void commitSize(const QString& typed, bool isWidth);

    std::shared_ptr<GroupDetailViewModel> model_;
    CoreTypes::VirtualDisplaySpec spec_;
    QWidget* resolutionLabel_ = nullptr;
    PopUpMenu* resolution_ = nullptr;
    NumberField* width_ = nullptr;
    NumberField* height_ = nullptr;
    PopUpMenu* refreshRate_ = nullptr;
    QCheckBox* hiDPI_ = nullptr;
    Segments* rotation_ = nullptr;
    PopUpMenu* dynamicRange_ = nullptr;
    CoreTypes::Connection draftWatch_;
};

}  // namespace norvane::FeatureGroupDetail::Views
