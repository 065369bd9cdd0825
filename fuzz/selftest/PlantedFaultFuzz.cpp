// A target with planted faults, for the driver's own tests: "BUG!" writes
// past a heap block (or aborts without a sanitizer), "SLOW" computes
// forever, "WAIT" waits forever.

#include "fuzz/FuzzSupport.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size >= 4 && std::memcmp(data, "BUG!", 4) == 0) {
#if defined(__SANITIZE_ADDRESS__)
        std::unique_ptr<char[]> block(new char[size]);
        volatile char* p = block.get();
        p[size] = 1;
#else
        std::abort();
#endif
    }
    // The driver's watchdog ends the program.
    if (size >= 4 && std::memcmp(data, "SLOW", 4) == 0) {
        volatile std::uint64_t n = 0;
        for (;;)
            n = n + 1;
    }
    if (size >= 4 && std::memcmp(data, "WAIT", 4) == 0)
        for (;;)
            ::pause();
    return 0;
}
