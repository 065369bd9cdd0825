// The instrumented libraries call this at every basic block when the
// sanitizer build traces edges for the fuzz targets. The fuzz driver records
// the edges; every other program gets this empty stand-in.
extern "C" __attribute__((weak)) void __sanitizer_cov_trace_pc() {}
