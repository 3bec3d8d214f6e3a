// Built into the app only when it is built with LeakSanitizer: leaks in the
// system's libraries that the app cannot free, left out of the report so
// that a leak of ours still fails the run at exit.

extern "C" const char* __lsan_default_suppressions();

extern "C" const char* __lsan_default_suppressions() {
    // Qt's D-Bus thread leaves the read buffer of its session-bus
    // connection behind when the app exits.
    return "leak:libdbus-1.so\n";
}
