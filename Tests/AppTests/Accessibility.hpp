#pragma once

// A small client of the desktop's accessibility bus, for tests that meet the
// app as assistive technology does: find the application, search its tree by
// role and name, read states and screen extents, and hear focus changes.
// Every wait pumps the GLib main context until its deadline.

#include <atspi/atspi.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "TestSupport/ChildProcess.hpp"

namespace norvane::testing {

/// One accessible object, held by reference and released when dropped.
class Accessible {
public:
    Accessible() = default;
    /// Takes the reference `object` carries.
    explicit Accessible(AtspiAccessible* object) : object_(object) {}
    Accessible(const Accessible& other)
        : object_(other.object_ != nullptr ? ATSPI_ACCESSIBLE(g_object_ref(other.object_))
                                           : nullptr) {}
    Accessible(Accessible&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    Accessible& operator=(Accessible other) noexcept {
        std::swap(object_, other.object_);
        return *this;
    }
    ~Accessible() {
        if (object_ != nullptr) {
            g_object_unref(object_);
        }
    }

    [[nodiscard]] AtspiAccessible* get() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }

    [[nodiscard]] std::string name() const {
        return text(atspi_accessible_get_name(object_, nullptr));
    }
    [[nodiscard]] std::string description() const {
        return text(atspi_accessible_get_description(object_, nullptr));
    }
    [[nodiscard]] AtspiRole role() const { return atspi_accessible_get_role(object_, nullptr); }
    [[nodiscard]] unsigned processID() const {
        return atspi_accessible_get_process_id(object_, nullptr);
    }
    [[nodiscard]] std::vector<Accessible> children() const {
        std::vector<Accessible> result;
        const int count = atspi_accessible_get_child_count(object_, nullptr);
        for (int i = 0; i < count; ++i) {
            if (AtspiAccessible* child = atspi_accessible_get_child_at_index(object_, i, nullptr)) {
                result.emplace_back(child);
            }
        }
        return result;
    }

    [[nodiscard]] bool has(AtspiStateType state) const {
        AtspiStateSet* set = atspi_accessible_get_state_set(object_);
        const bool contained = set != nullptr && atspi_state_set_contains(set, state);
        if (set != nullptr) {
            g_object_unref(set);
        }
        return contained;
    }
    [[nodiscard]] bool isChecked() const { return has(ATSPI_STATE_CHECKED); }
    [[nodiscard]] bool isSelected() const { return has(ATSPI_STATE_SELECTED); }
    [[nodiscard]] bool isEnabled() const { return has(ATSPI_STATE_ENABLED); }
    [[nodiscard]] bool isShowing() const { return has(ATSPI_STATE_SHOWING); }

    /// The text it holds (a field's contents); none without a text interface.
    [[nodiscard]] std::optional<std::string> textContents() const {
        AtspiText* text = atspi_accessible_get_text_iface(object_);
        if (text == nullptr) {
            return std::nullopt;
        }
        const int length = atspi_text_get_character_count(text, nullptr);
        gchar* owned = atspi_text_get_text(text, 0, length, nullptr);
        g_object_unref(text);
        return owned != nullptr ? std::optional(Accessible::text(owned)) : std::nullopt;
    }
    /// Its current value (a slider's); none without a value interface.
    [[nodiscard]] std::optional<double> value() const {
        AtspiValue* value = atspi_accessible_get_value_iface(object_);
        if (value == nullptr) {
            return std::nullopt;
        }
        GError* error = nullptr;
        const double current = atspi_value_get_current_value(value, &error);
        g_object_unref(value);
        if (error != nullptr) {
            g_error_free(error);
            return std::nullopt;
        }
        return current;
    }
    /// Does its action named `action` (Qt's: "Press", "Toggle", "SetFocus");
    /// false when it has none of that name.
    bool act(const std::string& action) const {
        AtspiAction* actions = atspi_accessible_get_action_iface(object_);
        if (actions == nullptr) {
            return false;
        }
        bool done = false;
        const int count = atspi_action_get_n_actions(actions, nullptr);
        for (int i = 0; i < count && !done; ++i) {
            if (Accessible::text(atspi_action_get_action_name(actions, i, nullptr)) == action) {
                done = atspi_action_do_action(actions, i, nullptr) != FALSE;
            }
        }
        g_object_unref(actions);
        return done;
    }

    struct Extents {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
        [[nodiscard]] std::pair<int, int> centre() const { return {x + width / 2, y + height / 2}; }
        bool operator==(const Extents&) const = default;
    };
    /// Where it is on the screen; none without a component.
    [[nodiscard]] std::optional<Extents> extents() const {
        AtspiComponent* component = atspi_accessible_get_component_iface(object_);
        if (component == nullptr) {
            return std::nullopt;
        }
        AtspiRect* rect = atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, nullptr);
        g_object_unref(component);
        if (rect == nullptr) {
            return std::nullopt;
        }
        const Extents result{rect->x, rect->y, rect->width, rect->height};
        g_free(rect);
        return result;
    }

    /// The first object at or below this one, depth first, that `matches`;
    /// only showing ones and their children when `showingOnly`.
    [[nodiscard]] std::optional<Accessible> find(
        const std::function<bool(const Accessible&)>& matches, bool showingOnly = true) const {
        if (showingOnly && role() != ATSPI_ROLE_APPLICATION && !isShowing()) {
            return std::nullopt;
        }
        if (matches(*this)) {
            return *this;
        }
        for (const Accessible& child : children()) {
            if (auto found = child.find(matches, showingOnly)) {
                return found;
            }
        }
        return std::nullopt;
    }
    [[nodiscard]] std::optional<Accessible> find(AtspiRole role, const std::string& name,
                                                 bool showingOnly = true) const {
        return find([&](const Accessible& a) { return a.role() == role && a.name() == name; },
                    showingOnly);
    }

    /// The showing tree at and below this one, one object a line: role,
    /// name and description. For failure messages.
    [[nodiscard]] std::string outline(int depth = 0) const {
        if (role() != ATSPI_ROLE_APPLICATION && !isShowing()) {
            return "";
        }
        gchar* roleName = atspi_accessible_get_role_name(object_, nullptr);
        std::string line = std::string(static_cast<std::size_t>(depth) * 2, ' ') +
                           (roleName != nullptr ? roleName : "?") + " \"" + name() + "\"";
        g_free(roleName);
        if (const std::string about = description(); !about.empty()) {
            line += " (" + about + ")";
        }
        line += "\n";
        for (const Accessible& child : children()) {
            line += child.outline(depth + 1);
        }
        return line;
    }

private:
    static std::string text(gchar* owned) {
        std::string result = owned != nullptr ? owned : "";
        g_free(owned);
        return result;
    }

    AtspiAccessible* object_ = nullptr;
};

/// The app's frames named `title`, shown or not: closed windows stay in the tree.
inline std::vector<Accessible> frames(const Accessible& app, const std::string& title) {
    std::vector<Accessible> found;
    for (const Accessible& child : app.children()) {
        if (child.role() == ATSPI_ROLE_FRAME && child.name() == title) {
            found.push_back(child);
        }
    }
    return found;
}

/// The app's showing frame named `title`, if any.
inline std::optional<Accessible> showingFrame(const Accessible& app, const std::string& title) {
    for (const Accessible& frame : frames(app, title)) {
        if (frame.isShowing()) {
            return frame;
        }
    }
    return std::nullopt;
}

/// The connection to the accessibility bus of the session in
/// DBUS_SESSION_BUS_ADDRESS. One per process at a time.
///
/// It reads the app as a screen reader does: on each window event it reads
/// the window's name, role and states and walks its subtree, each node's
/// child count and then the child at each index, while the window opens or
/// closes. An app that crashes when it is read so fails the test.
class AccessibilityClient {
public:
    AccessibilityClient() {
        ready_ = atspi_init() == 0;
        // Calls into a busy app answer late rather than never.
        atspi_set_timeout(5000, 15000);
        if (!ready_) {
            return;
        }
        windowReader_ = atspi_event_listener_new(
            [](AtspiEvent* event, void* data) {
                if (!*static_cast<const bool*>(data)) {
                    int budget = kNodesPerWalk;
                    walk(event->source, 0, budget);
                }
                g_boxed_free(ATSPI_TYPE_EVENT, event);
            },
            &closing_, nullptr);
        atspi_event_listener_register(windowReader_, kWindowEvents, nullptr);
    }
    ~AccessibilityClient() {
        // Each call below waits for its answer while it handles what the bus
        // delivers meanwhile, events included, which must no longer reach a
        // test's callbacks: what they capture may be gone by now.
        closing_ = true;
        if (windowReader_ != nullptr) {
            atspi_event_listener_deregister(windowReader_, kWindowEvents, nullptr);
            g_object_unref(windowReader_);
        }
        for (AtspiEventListener* listener : listeners_) {
            atspi_event_listener_deregister(listener, kFocusEvent, nullptr);
            g_object_unref(listener);
        }
        if (ready_) {
            atspi_exit();
        }
    }
    AccessibilityClient(const AccessibilityClient&) = delete;
    AccessibilityClient& operator=(const AccessibilityClient&) = delete;

    [[nodiscard]] bool isReady() const { return ready_; }

    /// Handles what the bus has delivered.
    static void pump() {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
    }
    /// Pumps until `done` holds or `deadline` passes.
    static bool waitUntil(const std::function<bool()>& done, Deadline deadline) {
        return poll(
            [&] {
                pump();
                return done();
            },
            deadline);
    }
    /// Pumps until `lookup` finds something or `deadline` passes.
    static std::optional<Accessible> waitFor(
        const std::function<std::optional<Accessible>()>& lookup, Deadline deadline) {
        std::optional<Accessible> found;
        waitUntil([&] { return (found = lookup()).has_value(); }, deadline);
        return found;
    }

    /// The application of that name in process `pid`, once it is in the tree.
    std::optional<Accessible> application(const std::string& name, pid_t pid, Deadline deadline) {
        return waitFor(
            [&]() -> std::optional<Accessible> {
                const Accessible desktop(atspi_get_desktop(0));
                for (const Accessible& app : desktop.children()) {
                    if (app.processID() == static_cast<unsigned>(pid) && app.name() == name) {
                        return app;
                    }
                }
                return std::nullopt;
            },
            deadline);
    }

    /// Calls `heard` with each object that takes the keyboard focus, from now on.
    void onFocus(std::function<void(const Accessible&)> heard) {
        auto* callback = new FocusCallback{std::move(heard), &closing_};
        AtspiEventListener* listener = atspi_event_listener_new(
            [](AtspiEvent* event, void* data) {
                const auto* callback = static_cast<const FocusCallback*>(data);
                if (!*callback->closing && event->detail1 != 0 && event->source != nullptr) {
                    callback->heard(Accessible(ATSPI_ACCESSIBLE(g_object_ref(event->source))));
                }
                g_boxed_free(ATSPI_TYPE_EVENT, event);
            },
            callback, [](void* data) { delete static_cast<FocusCallback*>(data); });
        atspi_event_listener_register(listener, kFocusEvent, nullptr);
        listeners_.push_back(listener);
    }

private:
    static constexpr const char* kFocusEvent = "object:state-changed:focused";
    static constexpr const char* kWindowEvents = "window:";
    static constexpr int kNodesPerWalk = 3000;
    static constexpr int kChildrenPerNode = 200;

    /// Reads `node` and the nodes below it, as long as `budget` lasts; stops
    /// where the app answers with an error (the object has gone).
    static void walk(AtspiAccessible* node, int depth, int& budget) {
        if (node == nullptr || depth > 12 || budget-- <= 0) {
            return;
        }
        GError* error = nullptr;
        const auto failed = [&error] {
            if (error == nullptr) {
                return false;
            }
            g_clear_error(&error);
            return true;
        };
        g_free(atspi_accessible_get_name(node, &error));
        if (failed()) {
            return;
        }
        atspi_accessible_get_role(node, &error);
        if (failed()) {
            return;
        }
        if (AtspiStateSet* states = atspi_accessible_get_state_set(node)) {
            g_object_unref(states);
        }
        const int count = atspi_accessible_get_child_count(node, &error);
        if (failed()) {
            return;
        }
        for (int i = 0; i < std::min(count, kChildrenPerNode); ++i) {
            AtspiAccessible* child = atspi_accessible_get_child_at_index(node, i, &error);
            if (failed()) {
                return;
            }
            walk(child, depth + 1, budget);
            if (child != nullptr) {
                g_object_unref(child);
            }
        }
    }

    struct FocusCallback {
        std::function<void(const Accessible&)> heard;
        const bool* closing;
    };

    bool ready_ = false;
    bool closing_ = false;
    AtspiEventListener* windowReader_ = nullptr;
    std::vector<AtspiEventListener*> listeners_;
};

}  // namespace norvane::testing
