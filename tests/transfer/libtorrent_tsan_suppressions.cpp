// libtorrent is not built with ThreadSanitizer, so the sanitizer cannot see how its own
// threads synchronise (its disk thread's locks at session shutdown, for one) and reports
// races inside it. Only reports with a libtorrent frame in them are silenced; the
// engine's own threads and locks stay checked. Read by ThreadSanitizer at start-up; any
// other build ignores it.
extern "C" const char* __tsan_default_suppressions() {
    return "race:libtorrent-rasterbar.so\n";
}
