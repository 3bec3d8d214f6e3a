#pragma once

#include <QtWidgets/QWidget>
#include <memory>
#include <optional>

#include "CoreTypes/Model/KeyCombo.hpp"
#include "CoreTypes/Support/Observable.hpp"
#include "DesignSystem/Views/NVLabel.hpp"
#include "FeatureGroupDetail/ViewModel/GroupDetailViewModel.hpp"
#include "FeatureGroupDetail/Views/GroupDetailEnvironment.hpp"

class QCheckBox;
class QComboBox;
class QHBoxLayout;

namespace norvane::FeatureGroupDetail::Views {

/// A shortcut as text, read-only: its glyphs (⌃⌥⇧⌘ then the key), or "No
/// hotkey", in the monospaced font and the secondary colour.
class HotkeyLabel : public DesignSystem::Views::NVLabel {
public:
    explicit HotkeyLabel(std::optional<CoreTypes::KeyCombo> combo, QWidget* parent = nullptr);
};

/// The "Options" card: the group's icon, its shortcut (through the
/// environment's recorder), "Apply when the app opens" and "Include
/// connected displays". Every control writes into the draft; nothing is
/// saved here.
class GroupOptionsSection : public QWidget {
public:
    GroupOptionsSection(std::shared_ptr<GroupDetailViewModel> model,
                        const GroupDetailEnvironment& environment, QWidget* parent = nullptr);

    /// One entry per group symbol, in order, each only its icon.
    [[nodiscard]] QComboBox* symbolMenu() const { return symbolMenu_; }
    /// What the recorder builder made last.
    [[nodiscard]] QWidget* hotkeyControl() const { return hotkeyControl_; }
    [[nodiscard]] QCheckBox* launchToggle() const { return launchToggle_; }
    [[nodiscard]] QCheckBox* physicalToggle() const { return physicalToggle_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    QWidget* makeToggle(const CoreTypes::LocalizableText& title,
                        const CoreTypes::LocalizableText& detail, QCheckBox*& toggle);
    void apply();
    void buildHotkeyControl();
    void applySymbolIcons();

    std::shared_ptr<GroupDetailViewModel> model_;
    GroupDetailEnvironment::HotkeyRecorderBuilder recorder_;
    /// The shortcut the control was last built for.
    std::optional<std::optional<CoreTypes::KeyCombo>> builtFor_;

    QComboBox* symbolMenu_ = nullptr;
    QHBoxLayout* hotkeySlot_ = nullptr;
    QWidget* hotkeyControl_ = nullptr;
    QCheckBox* launchToggle_ = nullptr;
    QCheckBox* physicalToggle_ = nullptr;
    CoreTypes::Connection draftWatch_;
};

}  // namespace norvane::FeatureGroupDetail::Views
