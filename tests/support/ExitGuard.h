#pragma once
// Once its tests have run, a test program's result is known; what follows
// (closing windows, wx and GTK clean-up, destructors of statics and of the
// libraries) must not keep it from ending. The guard gives that end a limit:
// past it, the program prints what each of its threads is doing and which
// processes it started are still there, ends those processes and exits with
// the tests' result. In a sanitizer build the guard stands down before the
// leak check, and when it fires itself it runs the leak check first: a
// result with leaks is a failure.

#include <chrono>

namespace quarel::test {

// Far above any clean end on a loaded machine; well within ctest's limits.
inline constexpr std::chrono::seconds kProcessEndLimit{20};

// Call once, when the tests have run.
void GuardProcessEnd(int result, std::chrono::seconds limit = kProcessEndLimit);

} // namespace quarel::test
