// Built into the app only when it is built with LeakSanitizer: leaks in the
// system's libraries that the app cannot free, left out of the report so
// that a leak of ours still fails the run at exit.

extern "C" const char* __lsan_default_suppressions();

extern "C" const char* __lsan_default_suppressions() {
    // Qt's D-Bus thread leaves the read buffer of its session-bus
    // connection behind when the app exits.
    //
    // While an assistive technology listens, Qt's accessibility bridge
    // holds a copy of each key event until the registry answers, and drops
    // the copies still waiting when the app ends: a quit chosen by a key
    // leaves its key's release behind. The bridge is inside QtGui and has
    // no symbol, so only its library can name it.
    //
    // Where LOCPATH names the locales, the C library's newlocale builds its
    // search path from it and never frees it.
    return "leak:libdbus-1.so\n"
           "leak:libQt6Gui.so\n"
           "leak:__argz_add_sep\n";
}
