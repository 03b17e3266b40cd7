// Says in the binary itself how its code was compiled, for the package's checks: the
// compiler defines __OPTIMIZE__ at -O1 and above. Kept although nothing refers to it.
#ifdef __OPTIMIZE__
[[gnu::used]] static const char kBuildKind[] = "quarn-build: optimised";
#else
[[gnu::used]] static const char kBuildKind[] = "quarn-build: not optimised";
#endif
