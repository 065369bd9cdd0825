#pragma once
// A byte line to an instrument: a serial port, the pseudo-terminal of a
// simulated instrument, or (in tests) an in-memory line. Every read and
// write has a time-out and also ends as soon as the caller's stop event is
// set, so no wait outlasts a user's Cancel.

#include "platform/DeviceError.h"
#include "platform/ManualResetEvent.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

enum class IoStatus { Ok, Timeout, Stopped, Disconnected, Failed };

// Rate and framing as the drivers ask for them ("baud=9600 parity=N data=8
// stop=1"). Parity: N, E, O, M (mark) or S (space).
struct SerialFraming
{
    unsigned baud = 9600;
    char parity = 'N';
    int dataBits = 8;
    int stopBits = 1;
};

class ISerialDevice
{
public:
    virtual ~ISerialDevice() = default;
    // The device as texts name it (a path).
    virtual const std::string& Name() const = 0;
    // Writes all bytes; fails when they cannot go out within the time.
    virtual IoStatus Write(const void* data, std::size_t size, std::chrono::milliseconds timeout,
                           const CManualResetEvent* stop, DeviceError* error) = 0;
    // One byte, so a reader never takes bytes of the next reply.
    virtual IoStatus ReadByte(std::uint8_t& byte, std::chrono::milliseconds timeout, const CManualResetEvent* stop,
                              DeviceError* error) = 0;
    // Drops bytes that arrived and were not read.
    virtual void DiscardInput() = 0;
};
