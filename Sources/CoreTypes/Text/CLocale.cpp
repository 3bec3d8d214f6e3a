#include "CoreTypes/Text/CLocale.hpp"

namespace norvane::CoreTypes {

locale_t cLocale() {
    static const locale_t locale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

// uselocale with a null locale only reports the thread's present one, so
// without a C locale the scope changes nothing.
CLocaleScope::CLocaleScope() : previous_(::uselocale(cLocale())) {}

CLocaleScope::~CLocaleScope() {
    ::uselocale(previous_);
}

}  // namespace norvane::CoreTypes
