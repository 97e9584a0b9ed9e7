// Leaks of the system libraries that Qt loads (font configuration, the session bus, GL), which
// they keep for the life of the process: not ours to report.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n"
           "leak:libdbus-1.so\n"
           "leak:libGLdispatch.so\n";
}
