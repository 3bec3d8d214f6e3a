#pragma once

// Machine text (JSON, log lines) says numbers one way in every locale. The
// C library's number conversions (printf's %f, strtod) follow the locale
// instead, and the toolkit sets that from the person's environment: a
// decimal comma in German, a separator of two bytes in Pashto.

#include <locale.h>

namespace norvane::CoreTypes {

/// The C locale as an object, for the C library's `_l` functions; made once.
/// Null only where the C library could not make it.
locale_t cLocale();

/// While alive, the C library formats and parses on the calling thread as the
/// C locale does; the thread's own locale comes back at its end. Other
/// threads and the process's locale are untouched.
class CLocaleScope {
public:
    CLocaleScope();
    ~CLocaleScope();
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

private:
    locale_t previous_;
};

}  // namespace norvane::CoreTypes
