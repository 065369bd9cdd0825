#pragma once
// The process's scheduling priority (its nice value), which an instrument
// library may change while it opens its instrument.

// The nice value of the process.
int GetProcessPriority();
// Sets the nice value; false when the system refused (lowering it needs a
// privilege).
bool SetProcessPriority(int nice);
