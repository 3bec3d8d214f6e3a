/*
 * Turns the application's key presses into stored key codes and flags and hands them to the
 * installed handlers. A single event filter on the application object does the catching: the first
 * install() puts it in place, and removing the last handler takes it away again. In between, a
 * press passes from the filter through storedKeyCode() and modifierFlags() into deliver(), which
 * calls the handlers in token order. The handler map is the state behind all this: whether it is
 * empty decides whether the filter is attached.
 */
#include "Automation/Views/ApplicationKeyDownMonitor.hpp"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtGui/QKeyEvent>
#include <unordered_map>
#include <utility>

namespace norvane::Automation::Views {

namespace {

// Every key on the main block by its US-layout position; the shifted symbol
// of a key names the same key.
const std::unordered_map<int, std::uint16_t>& mainKeys() {
    // Built on the first call and shared from then on. Returning a reference matters, because
    // callers compare find() and end() from two separate calls, and both iterators must belong to
    // the same map.
    static const std::unordered_map<int, std::uint16_t> table{
        {Qt::Key_A, 0},   {Qt::Key_S, 1},   {Qt::Key_D, 2},   {Qt::Key_F, 3},
        {Qt::Key_H, 4},   {Qt::Key_G, 5},   {Qt::Key_Z, 6},   {Qt::Key_X, 7},
        {Qt::Key_C, 8},   {Qt::Key_V, 9},   {Qt::Key_B, 11},  {Qt::Key_Q, 12},
        {Qt::Key_W, 13},  {Qt::Key_E, 14},  {Qt::Key_R, 15},  {Qt::Key_Y, 16},
        {Qt::Key_T, 17},  {Qt::Key_O, 31},  {Qt::Key_U, 32},  {Qt::Key_I, 34},
        {Qt::Key_P, 35},  {Qt::Key_L, 37},  {Qt::Key_J, 38},  {Qt::Key_K, 40},
        {Qt::Key_N, 45},  {Qt::Key_M, 46},
        {Qt::Key_1, 18},  {Qt::Key_Exclam, 18},       {Qt::Key_2, 19},  {Qt::Key_At, 19},
        {Qt::Key_3, 20},  {Qt::Key_NumberSign, 20},   {Qt::Key_4, 21},  {Qt::Key_Dollar, 21},
        {Qt::Key_6, 22},  {Qt::Key_AsciiCircum, 22},  {Qt::Key_5, 23},  {Qt::Key_Percent, 23},
        {Qt::Key_Equal, 24},   {Qt::Key_Plus, 24},    {Qt::Key_9, 25},  {Qt::Key_ParenLeft, 25},
        {Qt::Key_7, 26},  {Qt::Key_Ampersand, 26},    {Qt::Key_Minus, 27},
        {Qt::Key_Underscore, 27},  {Qt::Key_8, 28},   {Qt::Key_Asterisk, 28},
        {Qt::Key_0, 29},  {Qt::Key_ParenRight, 29},   {Qt::Key_BracketRight, 30},
        {Qt::Key_BraceRight, 30},  {Qt::Key_BracketLeft, 33},  {Qt::Key_BraceLeft, 33},
        {Qt::Key_Apostrophe, 39},  {Qt::Key_QuoteDbl, 39},     {Qt::Key_Semicolon, 41},
        {Qt::Key_Colon, 41},  {Qt::Key_Backslash, 42},  {Qt::Key_Bar, 42},
        {Qt::Key_Comma, 43},  {Qt::Key_Less, 43},       {Qt::Key_Slash, 44},
        {Qt::Key_Question, 44},  {Qt::Key_Period, 47},  {Qt::Key_Greater, 47},
        {Qt::Key_QuoteLeft, 50},  {Qt::Key_AsciiTilde, 50},
        {Qt::Key_Return, 36},  {Qt::Key_Tab, 48},  {Qt::Key_Backtab, 48},
        {Qt::Key_Space, 49},   {Qt::Key_Backspace, 51},  {Qt::Key_Escape, 53},
        {Qt::Key_Help, 114},   {Qt::Key_Home, 115},  {Qt::Key_PageUp, 116},
        {Qt::Key_Delete, 117}, {Qt::Key_End, 119},   {Qt::Key_PageDown, 121},
        {Qt::Key_Left, 123},   {Qt::Key_Right, 124}, {Qt::Key_Down, 125},
        {Qt::Key_Up, 126},
        {Qt::Key_F1, 122},  {Qt::Key_F2, 120},  {Qt::Key_F3, 99},   {Qt::Key_F4, 118},
        {Qt::Key_F5, 96},   {Qt::Key_F6, 97},   {Qt::Key_F7, 98},   {Qt::Key_F8, 100},
        {Qt::Key_F9, 101},  {Qt::Key_F10, 109}, {Qt::Key_F11, 103}, {Qt::Key_F12, 111},
        {Qt::Key_F13, 105}, {Qt::Key_F14, 107}, {Qt::Key_F15, 113},
        // The keypad's Enter arrives without the keypad flag on some desktops.
        {Qt::Key_Enter, 76},
    };
    return table;
}

// The keypad's own keys, pressed with the keypad flag.
const std::unordered_map<int, std::uint16_t>& keypadKeys() {
    static const std::unordered_map<int, std::uint16_t> table{
        {Qt::Key_0, 82},  {Qt::Key_1, 83},  {Qt::Key_2, 84},        {Qt::Key_3, 85},
        {Qt::Key_4, 86},  {Qt::Key_5, 87},  {Qt::Key_6, 88},        {Qt::Key_7, 89},
        {Qt::Key_8, 91},  {Qt::Key_9, 92},  {Qt::Key_Period, 65},   {Qt::Key_Comma, 65},
        {Qt::Key_Asterisk, 67},  {Qt::Key_Plus, 69},  {Qt::Key_Clear, 71},
        {Qt::Key_Slash, 75},     {Qt::Key_Enter, 76}, {Qt::Key_Minus, 78},
        {Qt::Key_Equal, 81},
    };
    return table;
}

}  // namespace

// The keypad table is asked first, because the same Qt key has another code there: Key_1 gives 83
// with the keypad flag and 18 without it. A flagged key the keypad table lacks falls through to
// the main table, so Key_Left still gives 123. The result is optional because 0 is a real code,
// that of Key_A.
std::optional<std::uint16_t> storedKeyCode(int qtKey, Qt::KeyboardModifiers modifiers) {
    if (modifiers.testFlag(Qt::KeypadModifier)) {
        if (const auto it = keypadKeys().find(qtKey); it != keypadKeys().end()) {
            return it->second;
        }
    }
    if (const auto it = mainKeys().find(qtKey); it != mainKeys().end()) {
        return it->second;
    }
    return std::nullopt;
}

// Each Qt modifier found sets its own bit, so combinations add up: Ctrl with Shift gives command
// and shift together. A Qt modifier without a row here, such as GroupSwitchModifier, leaves no
// trace in the result.
ModifierFlags modifierFlags(Qt::KeyboardModifiers modifiers) {
    ModifierFlags flags;
    const std::pair<Qt::KeyboardModifier, std::uint64_t> table[] = {
        {Qt::ControlModifier, ModifierFlags::command},
        {Qt::AltModifier, ModifierFlags::option},
        {Qt::ShiftModifier, ModifierFlags::shift},
        {Qt::MetaModifier, ModifierFlags::control},
        {Qt::KeypadModifier, ModifierFlags::numericPad},
    };
    for (const auto& [qt, flag] : table) {
        if (modifiers.testFlag(qt)) {
            flags.rawValue |= flag;
        }
    }
    return flags;
}

/// Installed on the application while at least one monitor is.
class ApplicationKeyDownMonitor::Filter final : public QObject {
public:
    // The filter keeps a plain reference to its owner, which holds the filter in a unique_ptr, so
    // the owner has to be the longer-lived of the two.
    explicit Filter(ApplicationKeyDownMonitor& owner) : owner_(owner) {}

protected:
    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        if (event->type() == QEvent::ShortcutOverride) {
            // Accepted, the override keeps every shortcut from firing; the
            // key then arrives as a press, which is swallowed below.
            event->accept();
            return true;
        }
        // Key releases, like all other events, go on to their receivers untouched.
        if (event->type() != QEvent::KeyPress) {
            return false;
        }
        const auto* press = static_cast<QKeyEvent*>(event);
        // A key without a stored code, such as Shift pressed alone, reaches no handler, yet the
        // press is still swallowed by the return below. Auto-repeated presses are not told apart,
        // so a held key is delivered repeatedly.
        if (const auto code = storedKeyCode(press->key(), press->modifiers())) {
            owner_.deliver(KeyDownEvent{*code, modifierFlags(press->modifiers())});
        }
        return true;
    }

private:
    ApplicationKeyDownMonitor& owner_;
};

ApplicationKeyDownMonitor::ApplicationKeyDownMonitor() : filter_(std::make_unique<Filter>(*this)) {}

// The application object may already be gone when this runs, hence the check. Qt ignores the
// removal of a filter that is not installed, so no test for earlier handlers is needed.
ApplicationKeyDownMonitor::~ApplicationKeyDownMonitor() {
    handlers_.clear();
    if (auto* app = QCoreApplication::instance()) {
        app->removeEventFilter(filter_.get());
    }
}

// Without an application object there is nothing to filter, so the handler is dropped and no token
// is given out.
std::optional<KeyDownMonitoring::Token> ApplicationKeyDownMonitor::install(Handler handler) {
    auto* app = QCoreApplication::instance();
    if (app == nullptr) {
        return std::nullopt;
    }
    // Must be tested before the new handler goes in: an empty map means the filter is not attached
    // yet.
    if (handlers_.empty()) {
        app->installEventFilter(filter_.get());
    }
    // Tokens count up and are not handed out again after a removal, so a stale token cannot remove
    // a later monitor.
    const Token token = next_++;
    handlers_.emplace(token, std::make_shared<Handler>(std::move(handler)));
    return token;
}

// An unknown or already removed token erases nothing and returns early, as does a removal that
// leaves other handlers. Just the removal that empties the map detaches the filter, after which
// keys reach the application's widgets again.
void ApplicationKeyDownMonitor::remove(Token token) {
    if (handlers_.erase(token) == 0 || !handlers_.empty()) {
        return;
    }
    if (auto* app = QCoreApplication::instance()) {
        app->removeEventFilter(filter_.get());
    }
}

void ApplicationKeyDownMonitor::deliver(const KeyDownEvent& event) {
    // Held here: a handler may remove its own monitor or another one; a
    // monitor removed meanwhile hears nothing more.
    const auto live = handlers_;
    // The copied shared pointers keep a handler alive even while it erases itself from the map in
    // the middle of its own call. A handler installed during this loop is not in the copy and
    // first hears the next press.
    for (const auto& [token, handler] : live) {
        if (handlers_.contains(token)) {
            (*handler)(event);
        }
    }
}

}  // namespace norvane::Automation::Views
