// A target with planted faults, for the driver's own tests: "BUG!" writes
// past a heap block (or aborts without a sanitizer), "SLOW" never returns.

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
    if (size >= 4 && std::memcmp(data, "SLOW", 4) == 0)
        for (;;)
            ::pause(); // the driver's watchdog ends the program
    return 0;
}
