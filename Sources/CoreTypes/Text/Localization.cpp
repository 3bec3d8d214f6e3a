/*
 * Translates through one process-wide table, held by shared pointer behind a mutex. A lookup
 * copies the pointer under the lock and searches after releasing it, so swapping tables does not
 * disturb a lookup under way; the old table lives until its last holder lets go.
 */
#include "CoreTypes/Text/Localization.hpp"

#include <mutex>
#include <utility>

namespace norvane::CoreTypes {

namespace {

struct Installed {
    std::mutex mutex;
    std::shared_ptr<const LocalizationTable> table;
};

Installed& installed() {
    static Installed state;
    return state;
}

std::shared_ptr<const LocalizationTable> currentTable() {
    auto& state = installed();
    std::lock_guard lock(state.mutex);
    return state.table;
}

std::shared_ptr<const LocalizationTable> exchangeTable(
    std::shared_ptr<const LocalizationTable> table) {
    auto& state = installed();
    std::lock_guard lock(state.mutex);
    // Handing the old table back means that, if this was its last reference, it is destroyed after
    // the lock is released.
    return std::exchange(state.table, std::move(table));
}

}  // namespace

std::string localized(std::string_view english) {
    // The lookup runs outside the lock on a table that is never changed in place.
    const auto table = currentTable();
    if (table) {
        const auto it = table->find(english);
        if (it != table->end()) {
            return it->second;
        }
    }
    return std::string(english);
}

void installLocalizationTable(std::shared_ptr<const LocalizationTable> table) {
    exchangeTable(std::move(table));
}

ScopedLocalizationTable::ScopedLocalizationTable(LocalizationTable table)
    : previous_(exchangeTable(std::make_shared<const LocalizationTable>(std::move(table)))) {}

// Nested scopes must end in reverse order; otherwise the inner one would reinstall the outer one's
// table after that scope had ended.
ScopedLocalizationTable::~ScopedLocalizationTable() {
    exchangeTable(std::move(previous_));
}

}  // namespace norvane::CoreTypes
