// A tiny library that the module tests load by its Windows-style name.
extern "C" __attribute__((visibility("default"))) int platformTestAnswer() {
    return 42;
}
