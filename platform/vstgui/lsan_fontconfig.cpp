// Compiled into every program that draws text through this layer (tests,
// and hosts that open editors) in the sanitizer build.
#ifdef FX_SANITIZE
// Fontconfig keeps a few hundred bytes of its configuration unreachable for
// the life of the process once text is first drawn; that is not ours to free.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
#endif
