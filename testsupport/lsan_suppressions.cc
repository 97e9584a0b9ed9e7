// Leaks of the system libraries that Qt loads (font configuration, the session bus, GL), which
// they keep for the life of the process: not ours to report. libxml2 keeps a block of state
// for each thread that parses, held by a thread key and freed when the thread ends; the pool
// threads still alive at exit make the checker miss the key's pointer.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n"
           "leak:libdbus-1.so\n"
           "leak:libGLdispatch.so\n"
           "leak:xmlGetGlobalState\n";
}
