/*
 * Feeds hand-made key-downs to a HotkeyRecorderModel and a HotkeyRecordingSession and checks what
 * gets stored, shown and installed. The fake monitor keeps each installed handler under a token,
 * and a press on it calls those handlers directly. The Recorder struct binds the model to a plain
 * optional and a write counter, so a test can read back the shortcut. Model tests start recording
 * through toggleRecording, then compare the stored value, the button and the number of monitors
 * left.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Automation/Hotkeys/HotkeyRecorderModel.hpp"

using namespace norvane::Automation;
using norvane::CoreTypes::KeyCombo;

namespace {

/// Key-downs pressed by hand into the installed monitors.
class FakeKeyDownMonitor final : public KeyDownMonitoring {
public:
    std::optional<Token> install(Handler handler) override {
        ++installs;
        // A refusal stores no handler and gives no token, so there is nothing to remove later.
        if (refuse) {
            return std::nullopt;
        }
        const Token token = next_++;
        handlers_[token] = std::make_shared<Handler>(std::move(handler));
        return token;
    }
    void remove(Token token) override { handlers_.erase(token); }

    /// True when a monitor took the key (and so swallowed it).
    bool press(std::uint16_t keyCode, std::uint64_t flags = 0) {
        // A handler may end the recording and so call remove while it runs. Copying the shared
        // pointers first keeps the map out of this loop and the running function alive after its
        // entry is erased.
        std::vector<std::shared_ptr<Handler>> live;
        for (const auto& [token, handler] : handlers_) {
            live.push_back(handler);
        }
        for (const auto& handler : live) {
            (*handler)(KeyDownEvent{keyCode, ModifierFlags{flags}});
        }
        // Judged by the handlers present before the press, so the key that ends a recording still
        // counts as taken.
        return !live.empty();
    }
    [[nodiscard]] std::size_t installed() const { return handlers_.size(); }

    bool refuse = false;
    int installs = 0;

private:
    std::map<Token, std::shared_ptr<Handler>> handlers_;
    Token next_ = 1;
};

constexpr std::uint16_t kK = 40;
constexpr std::uint16_t kEscape = 53;
constexpr std::uint64_t kShift = ModifierFlags::shift;
constexpr std::uint64_t kCommand = ModifierFlags::command;

struct Recorder {
    explicit Recorder(std::optional<KeyCombo> initial = std::nullopt) : stored(initial) {}

    std::optional<KeyCombo> stored;
    int writes = 0;
    std::shared_ptr<FakeKeyDownMonitor> monitor = std::make_shared<FakeKeyDownMonitor>();
    // Declared last because members are built in order and the model takes the monitor. The
    // binding captures this, so a Recorder must stay at the address where it was built.
    HotkeyRecorderModel model{
        HotkeyBinding{[this] { return stored; },
                      [this](std::optional<KeyCombo> value) {
                          stored = value;
                          ++writes;
                      }},
        monitor};
};

TEST(HotkeyRecorderModel, KeysPressedWhileRecording) {
    // The modifiers are a Carbon mask: 0x1B00 is control 0x1000 + option 0x800 + shift 0x200 +
    // command 0x100, shown as ⌃⌥⇧⌘. Events carry ModifierFlags instead, so ⇧⌘K goes in as kShift |
    // kCommand and is stored as 0x300.
    const KeyCombo previous{2, 0x1B00};
    struct Case {
        const char* what;
        std::uint16_t keyCode;
        std::uint64_t flags;
        std::optional<KeyCombo> binding;  // afterwards
        bool recording;                   // afterwards
        std::string title;                // afterwards
    };
    const Case cases[] = {
        {"⇧⌘K is taken", kK, kShift | kCommand, KeyCombo{40, 0x300}, false, "⇧⌘K"},
        {"K alone is ignored", kK, 0, previous, true, "Press keys…"},
        {"⇧K is ignored", kK, kShift, previous, true, "Press keys…"},
        {"Escape alone cancels", kEscape, 0, previous, false, "⌃⌥⇧⌘D"},
        {"Caps Lock does not stop Escape cancelling", kEscape, ModifierFlags::capsLock, previous,
         false, "⌃⌥⇧⌘D"},
        {"⇧Escape is ignored", kEscape, kShift, previous, true, "Press keys…"},
        {"⌘Escape is a shortcut", kEscape, kCommand, KeyCombo{53, 0x100}, false, "⌘⎋"},
    };
    for (const auto& c : cases) {
        Recorder r(previous);
        r.model.toggleRecording();
        ASSERT_TRUE(r.model.isRecording()) << c.what;
        EXPECT_EQ(r.model.buttonTitle(), "Press keys\u2026");

        // True even for the ignored keys: while recording, the monitor swallows them without
        // storing anything.
        EXPECT_TRUE(r.monitor->press(c.keyCode, c.flags)) << c.what << ": swallowed";
        EXPECT_EQ(r.stored, c.binding) << c.what;
        EXPECT_EQ(r.model.isRecording(), c.recording) << c.what;
        EXPECT_EQ(r.model.buttonTitle(), c.title) << c.what;
        EXPECT_EQ(r.monitor->installed(), c.recording ? 1u : 0u) << c.what << ": monitor";
    }
}

TEST(HotkeyRecorderModel, SecondClickStopsWithoutAChangeAndDisappearingEndsTheRecording) {
    Recorder r(KeyCombo{2, 0x1B00});
    int notifications = 0;
    auto observation = r.model.observe([&notifications] { ++notifications; });

    r.model.toggleRecording();
    r.model.toggleRecording();
    EXPECT_FALSE(r.model.isRecording());
    EXPECT_EQ(r.monitor->installed(), 0u);
    EXPECT_FALSE(r.monitor->press(kK, kCommand)) << "no monitor is left to take keys";
    EXPECT_EQ(r.writes, 0);
    // One for the start and one for the stop; the press in between found no monitor and adds none.
    EXPECT_EQ(notifications, 2);

    r.model.toggleRecording();
    r.model.disappear();
    EXPECT_FALSE(r.model.isRecording());
    EXPECT_EQ(r.monitor->installed(), 0u);
    EXPECT_EQ(r.writes, 0);

    // A framework that gives no monitor still lets the click stop recording.
    r.monitor->refuse = true;
    // The model enters recording although it got no token, so stopping must also work without one.
    r.model.toggleRecording();
    EXPECT_TRUE(r.model.isRecording());
    r.model.toggleRecording();
    EXPECT_FALSE(r.model.isRecording());
}

TEST(HotkeyRecorderModel, RemoveButtonShowsAndWorksOnlyWithAShortcutWhileIdle) {
    Recorder none;
    EXPECT_EQ(none.model.buttonTitle(), "Record Shortcut");
    EXPECT_FALSE(none.model.isRemoveVisible());
    EXPECT_FALSE(none.model.isRemoveEnabled());

    Recorder some(KeyCombo{2, 0x1B00});
    EXPECT_TRUE(some.model.isRemoveVisible());
    EXPECT_TRUE(some.model.isRemoveEnabled());

    some.model.toggleRecording();
    EXPECT_FALSE(some.model.isRemoveVisible());
    EXPECT_FALSE(some.model.isRemoveEnabled());
    some.model.remove();
    EXPECT_TRUE(some.stored.has_value()) << "removing does nothing while recording";
    some.model.toggleRecording();

    some.model.remove();
    EXPECT_EQ(some.stored, std::nullopt);
    EXPECT_EQ(some.model.buttonTitle(), "Record Shortcut");
    EXPECT_FALSE(some.model.isRemoveVisible());
}

TEST(HotkeyRecordingSession, EndsItsMonitorWhenDestroyedOrBegunAgain) {
    auto monitor = std::make_shared<FakeKeyDownMonitor>();
    {
        HotkeyRecordingSession session(monitor);
        std::vector<std::optional<KeyCombo>> results;
        session.begin([&results](auto result) { results.push_back(result); });
        // Beginning again must drop the first monitor; otherwise the press below would reach both
        // handlers and give two results.
        session.begin([&results](auto result) { results.push_back(result); });
        EXPECT_EQ(monitor->installed(), 1u) << "one monitor per session";
        monitor->press(kK, kCommand);
        EXPECT_EQ(results.size(), 1u);
    }
    // The test shares ownership of the monitor, so it can still be counted after the session's
    // destructor ran.
    EXPECT_EQ(monitor->installed(), 0u);
}

}  // namespace
