// The C library is not built with ThreadSanitizer, so the sanitizer cannot see the lock
// with which its time-zone code (reached through libarchive's date conversions, from
// every thread that reads an archive) guards the zone name it frees and copies. Only
// reports with that function in them are silenced. Read by ThreadSanitizer at
// start-up; any other build ignores it.
extern "C" const char* __tsan_default_suppressions() {
    return "race:tzset_internal\n";
}
