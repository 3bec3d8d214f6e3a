#pragma once

#include <QtWidgets/QWidget>
#include <memory>

#include "DesignSystem/Views/NVSurface.hpp"
#include "FeatureGroupDetail/ViewModel/GroupDetailViewModel.hpp"
#include "FeatureGroupDetail/Views/GroupDetailEnvironment.hpp"

namespace norvane::FeatureGroupDetail::Views {

/// Where the arrangement canvas goes: whatever the environment's canvas
/// builder makes for the model, built once, with nothing of its own around
/// it (no margin, frame or background). A builder that makes nothing gets
/// the placeholder.
class ArrangementCanvasSeam : public QWidget {
public:
    ArrangementCanvasSeam(std::shared_ptr<GroupDetailViewModel> model,
                          const GroupDetailEnvironment& environment, QWidget* parent = nullptr);

    [[nodiscard]] QWidget* canvas() const { return canvas_; }

private:
    std::shared_ptr<GroupDetailViewModel> model_;
    QWidget* canvas_ = nullptr;
};

/// Stands in for the canvas: the arrangement symbol, "Arrangement
/// unavailable" and why, on a recessed panel. Read as one element: named by
/// its title, described by its message.
class ArrangementCanvasPlaceholder : public DesignSystem::Views::NVSurface {
public:
    explicit ArrangementCanvasPlaceholder(QWidget* parent = nullptr);

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyTexts();
};

}  // namespace norvane::FeatureGroupDetail::Views
