#pragma once
// The pipe pair of the maker's USB instruments: the bulk IN ("PIPE00") and
// OUT ("PIPE01") endpoints of interface 0 of the device with the maker's
// vendor id and the model's product id; instance n is the n-th such device.
// Commands go out as one packet of at most 64 bytes; every read has a
// time-out and ends early on the pair's stop event.

#include "platform/UsbTransport.h"
#include "platform/WaitClock.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

// Our own ids of the maker's USB instruments (one table for every model).
inline constexpr std::uint16_t kNorvelUsbVendorId = 0x1209;
struct UsbModelId
{
    const char* model;
    std::uint16_t productId;
};
inline constexpr UsbModelId kUsbModelIds[] = {
    {"Delmo", 0x7D01},
    {"Fenik", 0x7D02},
    {"Vansa", 0x7D10},
    {"Rovak", 0x7D11},
    {"Strell", 0x7D12},
    {"Pimbar", 0x7D13},
};
// The product id of a model in the table, 0 when it has none.
std::uint16_t UsbProductIdOf(const char* model);

struct UsbPipePair
{
    std::unique_ptr<IUsbPipeDevice> device; // both pipes; null once closed
    bool readPipe = false;
    bool writePipe = false;
    IWaitClock* clock = nullptr;            // null: the system clock
    const CManualResetEvent* stop = nullptr;
    std::chrono::milliseconds readTimeout{5000};
    std::chrono::milliseconds writeTimeout{1000};
    DeviceError lastError;
};

// 0 with a new pair in *pair, 2 when there is no such device or it cannot
// be opened (the reason in error when given).
int OpenUsbPipes(IUsbTransport& transport, std::uint16_t productId, int instance, UsbPipePair** pair,
                 DeviceError* error = nullptr);
// Closes both pipes and frees the pair: 0, or 2 without a pair.
int CloseUsbPipes(UsbPipePair* pair);
// Sends text as one packet: 2 without a pair or write pipe, 3 when length
// is 0 or 63 or more. A length that is a multiple of 8 gets a blank
// appended. On success *length is the bytes sent, the result 0 (7 when
// fewer went out) and the pair's clock waits 50 ms; on failure *length is 0
// and the result an error code.
int UsbWrite(UsbPipePair* pair, const char* text, unsigned long* length);
// One read of up to *size - 1 bytes, zero-terminated: 2 without a pair or
// read pipe, 3 without a buffer or room (size below 2); *size becomes the
// bytes read + 1. 0, or an error code (ETIMEDOUT when nothing came in time).
int UsbRead(UsbPipePair* pair, char* buffer, unsigned long* size);
