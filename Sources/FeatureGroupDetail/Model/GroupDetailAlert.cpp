/*
 * Turns failures into the alerts the editor shows. A kind picks the title, the severity and
 * whether a retry is offered, while the failure copy turns a typed error into the message below
 * the title. The helpers for activation and control errors join the two steps. Kinds also convert
 * to and from fixed names, which are separate from the wording shown to the user.
 */
#include "FeatureGroupDetail/Model/GroupDetailAlert.hpp"

#include <string>
#include <type_traits>
#include <variant>

#include "FeatureGroupDetail/Localization/GroupDetailStrings.hpp"

namespace norvane::FeatureGroupDetail {

using CoreTypes::LocalizableText;
using Severity = DesignSystem::NVErrorBanner::Severity;

namespace {

// Merges several lambdas into one object whose call operator is overloaded for each of their
// argument types, which is what std::visit needs below. The guide after it lets the compiler work
// out the template arguments from the lambdas in the braces.
template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

/// A sentence with the error's reason after it, untranslated.
LocalizableText withReason(const char* sentence, const std::string& reason) {
    // The reason is passed as an argument and not joined to the text, so the sentence with its %@
    // stays a constant key for translation, and a percent sign in the reason isn't read as a
    // placeholder. The sentences passed in end with a space, which separates them from the reason.
    return LocalizableText(std::string(sentence) + "%@", {reason});
}

}  // namespace

// The switch has no default, so compilers that check enum switches can point out a kind without a
// name. These strings are also what kindFromRawValue compares against, so changing one changes
// which names are recognised.
std::string_view GroupDetailAlert::rawValue(Kind kind) {
    switch (kind) {
    case Kind::loadFailed:
        return "loadFailed";
    case Kind::saveFailed:
        return "saveFailed";
    case Kind::activationFailed:
        return "activationFailed";
    case Kind::deactivationFailed:
        return "deactivationFailed";
    case Kind::captureFailed:
        return "captureFailed";
    case Kind::controlWriteFailed:
        return "controlWriteFailed";
    case Kind::displaysUnreadable:
        return "displaysUnreadable";
    case Kind::cannotDeleteActiveGroup:
        return "cannotDeleteActiveGroup";
    }
    // Reached only by a value outside the enum, which gets an empty name.
    return {};
}

// Searches allKinds for the kind whose name matches exactly, case included, so the names are
// written down only in rawValue. A kind left out of allKinds would never be found, and an unknown
// name gives no kind.
std::optional<GroupDetailAlert::Kind> GroupDetailAlert::kindFromRawValue(std::string_view rawValue) {
    for (const auto k : allKinds) {
        if (GroupDetailAlert::rawValue(k) == rawValue) {
            return k;
        }
    }
    return std::nullopt;
}

// The message is optional and goes below the title as given; for most kinds a missing one stays
// missing. The last two values are the severity and whether trying again is offered.
GroupDetailAlert GroupDetailAlert::of(Kind kind, std::optional<LocalizableText> message) {
    switch (kind) {
    case Kind::loadFailed:
        return {kind, LocalizableText("Your display groups couldn\u2019t be loaded."),
                std::move(message), Severity::error, true};
    case Kind::saveFailed:
        return {kind, LocalizableText("Your changes couldn\u2019t be saved."), std::move(message),
                Severity::error, true};
    case Kind::activationFailed:
        return {kind, LocalizableText("This group couldn\u2019t be switched to."),
                std::move(message), Severity::error, true};
    case Kind::deactivationFailed:
        return {kind, LocalizableText("This group couldn\u2019t be switched off."),
                std::move(message), Severity::error, true};
    case Kind::captureFailed:
        return {kind, LocalizableText("The current layout couldn\u2019t be captured."),
                std::move(message), Severity::error, true};
    // The only failure of an operation here that is a mere warning and offers no retry.
    case Kind::controlWriteFailed:
        return {kind, LocalizableText("The display didn\u2019t accept that value."),
                std::move(message), Severity::warning, false};
    case Kind::displaysUnreadable:
        return {kind, LocalizableText("The connected displays couldn\u2019t be read."),
                std::move(message), Severity::warning, true};
    case Kind::cannotDeleteActiveGroup:
        // This kind has a standard explanation, used when the caller brings no message, so its
        // alert always has one. Trying again is not offered, since the group would still be
        // active.
        return {kind, GroupDetailStrings::cannotDeleteActiveTitle(),
                message ? std::move(message) : GroupDetailStrings::cannotDeleteActiveMessage(),
                Severity::warning, false};
    }
    // A value outside the enum still gives an alert, with an empty title and no retry.
    return {kind, LocalizableText(""), std::move(message), Severity::error, false};
}

// Starts from the standard activation alert, which offers a retry, and then withdraws the offer
// for a cancelled switch: a newer one has taken its place, and repeating the old one would work
// against it.
GroupDetailAlert GroupDetailAlert::activationFailed(const CoreTypes::GroupActivationError& error) {
    auto alert = of(Kind::activationFailed, GroupDetailFailureCopy::activation(error));
    alert.isRetryable = error != CoreTypes::GroupActivationError::cancelled();
    return alert;
}

// Keeps the warning level and the missing retry that `of` sets for this kind; only the message
// depends on the error.
GroupDetailAlert GroupDetailAlert::controlWriteFailed(const CoreTypes::DDCError& error) {
    return of(Kind::controlWriteFailed, GroupDetailFailureCopy::control(error));
}

LocalizableText GroupDetailFailureCopy::activation(const CoreTypes::GroupActivationError& error) {
    using E = CoreTypes::GroupActivationError;
    // There is no catch-all lambda, so an error case added to the variant stops the build here
    // until it has its own wording. The same holds for the other three functions below.
    return std::visit(
        Overloaded{
            [](const E::VirtualDisplayFailed& c) {
                return withReason("A virtual display in this group couldn\u2019t be created. ",
                                  c.reason);
            },
            [](const E::ArrangementFailed& c) {
                return withReason("The displays exist, but they couldn\u2019t be arranged. ",
                                  c.reason);
            },
            [](const E::RollbackFailed& c) {
                return withReason("Undoing the failed switch didn\u2019t work either. ", c.reason);
            },
            [](const E::GroupNotFound&) {
                return LocalizableText("This group is no longer in your configuration.");
            },
            [](const E::WouldLeaveZeroDisplays&) {
                // Two adjacent literals that the compiler joins into one, so the space at the end
                // of the first line is part of the text.
                return LocalizableText("Switching would have left this Mac with no active "
                                       "display, so nothing was changed.");
            },
            [](const E::VirtualDisplaysDisabled&) {
                return LocalizableText(
                    "This group needs virtual displays, which are turned off in Settings.");
            },
            [](const E::Cancelled&) { return LocalizableText("A newer switch replaced this one."); },
            [](const E::EngineBusy&) {
                return LocalizableText(
                    "Another switch is already in progress. Wait for it to finish.");
            },
        },
        error.value());
}

// Failures to read, write or migrate carry a reason from below, which is added to the sentence.
// The damaged primary and the newer schema are fully explained by their fixed texts.
LocalizableText GroupDetailFailureCopy::persistence(const CoreTypes::PersistenceError& error) {
    using E = CoreTypes::PersistenceError;
    return std::visit(
        Overloaded{
            [](const E::Unreadable& c) {
                return withReason("Neither your configuration nor its backup could be read. ",
                                  c.reason);
            },
            [](const E::CorruptedPrimary&) {
                return LocalizableText(
                    "Your configuration was damaged and the backup was used instead.");
            },
            [](const E::WriteFailed& c) {
                return withReason("The file couldn\u2019t be written. ", c.reason);
            },
            [](const E::MigrationFailed& c) {
                return withReason("Your configuration couldn\u2019t be brought up to date. ",
                                  c.reason);
            },
            [](const E::UnsupportedSchemaVersion&) {
                return LocalizableText(
                    "Your configuration was written by a newer version of this app.");
            },
        },
        error.value());
}

// Only a failed configuration and an invalid layout pass on their reason. The other cases give a
// fixed sentence, and whatever details their errors hold are left out.
LocalizableText GroupDetailFailureCopy::display(const CoreTypes::DisplayError& error) {
    using E = CoreTypes::DisplayError;
    return std::visit(
        Overloaded{
            [](const E::ModeListUnavailable&) {
                return LocalizableText(
                    "The system wouldn\u2019t list the modes this display supports.");
            },
            [](const E::ConfigurationFailed& c) {
                return withReason("The display configuration couldn\u2019t be committed. ",
                                  c.reason);
            },
            [](const E::InvalidLayout& c) {
                return withReason("That arrangement isn\u2019t valid, so it wasn\u2019t applied. ",
                                  c.reason);
            },
            [](const E::DisplayNotFound&) {
                return LocalizableText("One of the displays in this group isn\u2019t connected.");
            },
            [](const E::DisplaySleepFailed&) {
                return LocalizableText("The displays couldn\u2019t be put to sleep.");
            },
            [](const E::EnumerationFailed&) {
                return LocalizableText("The system wouldn\u2019t say which displays are connected.");
            },
            [](const E::WouldLeaveZeroDisplays&) {
                return LocalizableText(
                    "That change would have left this Mac with no active display.");
            },
        },
        error.value());
}

// None of these cases adds a reason, so the text depends only on which kind of error it is.
// Reading and writing are worded apart, because only a failed write means that the new value was
// refused.
LocalizableText GroupDetailFailureCopy::control(const CoreTypes::DDCError& error) {
    using E = CoreTypes::DDCError;
    return std::visit(
        Overloaded{
            [](const E::ReadFailed&) {
                return LocalizableText(
                    "The display didn\u2019t answer when its current value was read.");
            },
            [](const E::WriteFailed&) {
                return LocalizableText("The display didn\u2019t accept the new value.");
            },
            [](const E::Unsupported&) {
                return LocalizableText("This display doesn\u2019t answer that control over DDC/CI.");
            },
            [](const E::ServiceUnavailable&) {
                return LocalizableText("No control channel to this display could be opened.");
            },
            [](const E::SoftwareBrightnessUnavailable&) {
                return LocalizableText("Gamma brightness reports success but has no effect on "
                                       "this Mac, so it wasn\u2019t used.");
            },
        },
        error.value());
}

}  // namespace norvane::FeatureGroupDetail
