// A tiny library that the module tests load by its Windows-style name.
#if defined(_WIN32)
#define QUARN_TEST_EXPORT __declspec(dllexport)
#else
#define QUARN_TEST_EXPORT __attribute__((visibility("default")))
#endif

extern "C" QUARN_TEST_EXPORT int platformTestAnswer() {
    return 42;
}
