/*
 * Declares the Qt widget for describing a display by hand. It shares the view model with its
 * creator and holds raw pointers to its controls, which the accessors hand out. Changes to the
 * draft are passed around as functions, while refreshing the controls takes a read-only draft.
 */
#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "CoreTypes/Support/Observable.hpp"
#include "FeatureTemplatePicker/TemplatePickerViewModel.hpp"

// Forward declarations are enough because the class only stores and returns pointers. A file that
// calls a method on one of these controls must include that widget's own header.
class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QFormLayout;
class QLineEdit;
class QPushButton;
class QVariantAnimation;

namespace norvane::DesignSystem::Views {
class NVLabel;
}

namespace norvane::FeatureTemplatePicker::Views {

/// The collapsible "Custom" section, in which a display is described by
/// hand. Every control reads and writes the view model's draft; the add
/// button calls `action` and nothing else. It opens collapsed and keeps no
/// state but whether it is open.
class CustomTemplateForm : public QWidget {
public:
    CustomTemplateForm(std::shared_ptr<TemplatePickerViewModel> viewModel,
                       std::function<void()> action, QWidget* parent = nullptr);

    void setExpanded(bool expanded);
    [[nodiscard]] bool isExpanded() const;

    // The accessors return the form's live controls, not copies, so a caller that alters one
    // alters what the user sees. The caller does not own them and must not delete them.
    [[nodiscard]] QAbstractButton* disclosure() const { return disclosure_; }
    [[nodiscard]] QWidget* fields() const { return fields_; }
    [[nodiscard]] QFormLayout* form() const { return form_; }
    [[nodiscard]] QLineEdit* nameField() const { return name_; }
    [[nodiscard]] QComboBox* shapeMenu() const { return shape_; }
    [[nodiscard]] QComboBox* resolutionMenu() const { return resolution_; }
    [[nodiscard]] QLineEdit* widthField() const { return width_; }
    [[nodiscard]] QLineEdit* heightField() const { return height_; }
    [[nodiscard]] QComboBox* diagonalMenu() const { return diagonal_; }
    [[nodiscard]] DesignSystem::Views::NVLabel* densityCaption() const { return density_; }
    [[nodiscard]] QLineEdit* refreshField() const { return refresh_; }
    [[nodiscard]] QCheckBox* hiDPIToggle() const { return hiDPI_; }
    [[nodiscard]] QButtonGroup* rotation() const { return rotation_; }
    [[nodiscard]] QWidget* errorLine() const { return errorLine_; }
    [[nodiscard]] DesignSystem::Views::NVLabel* errorLabel() const { return errorLabel_; }
    [[nodiscard]] QPushButton* addButton() const { return add_; }

    /// The Resolution menu's width: the width text as a whole number (a
    /// sign, then digits, nothing trimmed), else 0.
    static std::int64_t menuWidth(const std::string& widthText);

private:
    void buildFields();
    void refresh(const CustomTemplateDraft& draft);
    // The change receives the draft by non-const reference and alters it in place; `refresh` takes
    // it const and so cannot write back through its argument.
    void edit(const std::function<void(CustomTemplateDraft&)>& change);
    void chooseShape(std::optional<DisplayShape> shape);
    void fillResolutions(const std::optional<DisplayShape>& shape);

    std::shared_ptr<TemplatePickerViewModel> viewModel_;
    std::function<void()> action_;
    // Declared after `viewModel_` and `action_`, so it is destroyed before them. Keep that order.
    CoreTypes::Connection draftConnection_;

    QAbstractButton* disclosure_ = nullptr;
    QWidget* fields_ = nullptr;
    QFormLayout* form_ = nullptr;
    QLineEdit* name_ = nullptr;
    QComboBox* shape_ = nullptr;
    QComboBox* resolution_ = nullptr;
    QLineEdit* width_ = nullptr;
    QLineEdit* height_ = nullptr;
    QComboBox* diagonal_ = nullptr;
    DesignSystem::Views::NVLabel* density_ = nullptr;
    QLineEdit* refresh_ = nullptr;
    QCheckBox* hiDPI_ = nullptr;
    QButtonGroup* rotation_ = nullptr;
    QWidget* errorLine_ = nullptr;
    DesignSystem::Views::NVLabel* errorLabel_ = nullptr;
    QPushButton* add_ = nullptr;

    // An empty optional is itself a valid shape argument, so it cannot also mean "not filled yet";
    // the flag beside it keeps the two apart.
    std::optional<DisplayShape> offeredFor_;
    bool resolutionsFilled_ = false;
    // QPointer becomes null when the animation is deleted, so no dangling pointer stays behind.
    QPointer<QVariantAnimation> opening_;
};

}  // namespace norvane::FeatureTemplatePicker::Views
