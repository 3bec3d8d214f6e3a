#pragma once

#include <QtWidgets/QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "CoreTypes/Model/KeyCombo.hpp"
#include "CoreTypes/Model/VirtualDisplaySpec.hpp"
#include "FeatureGroupDetail/Model/Binding.hpp"
#include "FeatureGroupDetail/Model/TemplatePickerPurpose.hpp"
#include "FeatureGroupDetail/ViewModel/GroupDetailViewModel.hpp"

namespace norvane::FeatureGroupDetail::Views {

/// The canvas the editor shows when nobody installed one.
QWidget* placeholderCanvas(const std::shared_ptr<GroupDetailViewModel>& model);

/// The picker the editor shows when nobody installed one: the placeholder,
/// whose one button closes the sheet.
QWidget* placeholderTemplatePicker(TemplatePickerPurpose purpose,
                                   std::function<void(const CoreTypes::VirtualDisplaySpec&)> onPick,
                                   std::function<void()> dismiss);

/// The shortcut control the editor shows when nobody installed a recorder:
/// the shortcut as it is now, read-only.
QWidget* readOnlyHotkey(Binding<std::optional<CoreTypes::KeyCombo>> binding);

/// What the editor's views are lent from outside: builders for parts that
/// live in other modules, so that the editor does not depend on them. The
/// root is given one and hands it down to the views that build those parts;
/// every member has a default with which the editor works on its own.
struct GroupDetailEnvironment {
    /// Makes the arrangement canvas over the model, on the main thread. The
    /// canvas follows the model's draft and topology itself: it is built
    /// once, never again for a change of the draft.
    using CanvasBuilder = std::function<QWidget*(const std::shared_ptr<GroupDetailViewModel>&)>;

    /// Hands the chosen display to the editor; called at most once per
    /// presentation, on the main thread.
    using OnPick = std::function<void(const CoreTypes::VirtualDisplaySpec&)>;
    /// Makes the content of the picker's sheet, each time the sheet opens.
    /// `dismiss` closes the sheet, with or without a pick before it.
    using TemplatePickerBuilder =
        std::function<QWidget*(TemplatePickerPurpose, OnPick, std::function<void()> dismiss)>;

    /// Makes the shortcut control over the draft's shortcut. It is made
    /// again whenever the shortcut changes, and the old one is deleted
    /// later, so a recorder may write through the binding from its own
    /// event.
    using HotkeyRecorderBuilder =
        std::function<QWidget*(Binding<std::optional<CoreTypes::KeyCombo>>)>;

    CanvasBuilder canvas = placeholderCanvas;
    TemplatePickerBuilder templatePicker = placeholderTemplatePicker;
    HotkeyRecorderBuilder hotkeyRecorder = readOnlyHotkey;
};

}  // namespace norvane::FeatureGroupDetail::Views
