#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "CoreTypes/Geometry.hpp"
#include "CoreTypes/Model/RawValue.hpp"
#include "CoreTypes/Text/LocalizableText.hpp"

class QWidget;

namespace norvane::Composition {

/// The app's two ordinary windows, made on first demand and kept: every
/// later request brings the same window back, also after the user closed
/// it. The composition root calls only this. Main thread only.
class WindowPresenting {
public:
    enum class Identifier { groups, settings };

    /// Makes a window's root view; called once, when the window is made.
    using RootWidgetFactory = std::function<QWidget*()>;

    static constexpr CoreTypes::Size kSettingsSize{520, 560};
    static constexpr CoreTypes::Size kGroupsSize{1100, 780};

    /// "Norvane Settings": the app's name followed by " Settings".
    static CoreTypes::LocalizableText settingsTitle();
    /// "Display Groups".
    static CoreTypes::LocalizableText groupsTitle();
    /// The name a window's frame is kept under: the bundle identifier,
    /// ".window." and the title in the language in use.
    static std::string frameName(std::string_view resolvedTitle);

    virtual ~WindowPresenting() = default;

    /// Brings the window of `id` to the front, making it first when there is
    /// none; an existing window keeps its title, size, place and content.
    virtual void show(Identifier id, const CoreTypes::LocalizableText& title,
                      CoreTypes::Size size, bool isResizable, RootWidgetFactory content) = 0;
    /// The settings window: fixed at 520 × 560.
    virtual void showSettings(RootWidgetFactory content) = 0;
    /// The group editor, resizable, 1100 × 780 at first. Runs
    /// `beforeShowingGroups` first on every call.
    virtual void showGroups(RootWidgetFactory content) = 0;
    /// Closes the window of `id` when there is one and forgets it, so that
    /// the next show makes a new one.
    virtual void close(Identifier id) = 0;
    /// True while a window of `id` is kept, closed by the user or not.
    [[nodiscard]] virtual bool isOpen(Identifier id) const = 0;

    [[nodiscard]] virtual std::function<void()> beforeShowingGroups() const = 0;
    virtual void setBeforeShowingGroups(std::function<void()> hook) = 0;
};

}  // namespace norvane::Composition

template <>
struct norvane::CoreTypes::RawValueCases<norvane::Composition::WindowPresenting::Identifier> {
    using Identifier = norvane::Composition::WindowPresenting::Identifier;
    static constexpr std::string_view typeName = "WindowPresenter.Identifier";
    static constexpr std::array<std::pair<Identifier, std::string_view>, 2> table{{
        {Identifier::groups, "groups"},
        {Identifier::settings, "settings"},
    }};
};
