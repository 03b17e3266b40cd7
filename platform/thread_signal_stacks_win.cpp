// Nothing to do on Windows: the unhandled-exception filter is the process's and runs
// on every thread, the libraries' threads included, and a thread's stack overflow is
// reported on the room the system keeps below its guard page.
