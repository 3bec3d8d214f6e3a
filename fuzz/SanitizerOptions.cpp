// Address sanitizer settings shared by the fuzz programs. ASAN_OPTIONS
// still overrides them.

// Freed memory waits in a quarantine so that a late use of it is caught. One
// input frees at most some tens of kilobytes, so 16 MB still holds all of it,
// while the default of 256 MB keeps the program cycling through fresh pages,
// which made each input about three times slower.
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options() {
    return "quarantine_size_mb=16";
}
