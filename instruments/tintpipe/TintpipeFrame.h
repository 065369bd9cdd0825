#pragma once
// The framing Tintpipe speaks on the serial line, shared by the library and
// the simulated instruments. A frame is
//   STX, a type letter, printable payload (at most kMaxPayload bytes), ETX,
//   two upper-case hex digits: the XOR of the type and payload bytes.
// Host to instrument: 'C' a command that is answered, 'D' data that is not.
// Instrument to host: 'R' a reply, 'E' an error reply (payload: the
// instrument's error number), 'M' a message (payload "code,value").
// Bytes outside a frame are line noise and skipped.

#include <cstddef>
#include <cstdint>
#include <string>

namespace tintpipe {

inline constexpr char kStx = 0x02;
inline constexpr char kEtx = 0x03;
inline constexpr std::size_t kMaxPayload = 32768; // a strip of 999 Lab triples fits

enum FrameType : char {
    kFrameCommand = 'C',
    kFrameData = 'D',
    kFrameReply = 'R',
    kFrameError = 'E',
    kFrameMessage = 'M',
};

// The frame of a payload; bytes outside 0x20..0x7E are not allowed and
// make the result empty, as does a payload over kMaxPayload.
std::string EncodeFrame(char type, const std::string& payload);

struct Frame
{
    char type = 0;
    std::string payload;
};

// Collects frames from bytes as they arrive.
class CFrameReader
{
public:
    enum class Result { None, Frame, Bad };
    // Feeds one byte. Frame: out holds a complete frame. Bad: a frame was
    // started but broken (checksum, a byte not allowed, too long); it is
    // dropped and reading goes on with the next STX.
    Result Feed(char byte, Frame* out);
    void Reset();
    // Bytes skipped outside frames since the last reset.
    std::size_t Skipped() const { return m_skipped; }

private:
    enum class State { Idle, Type, Payload, Check1, Check2 };
    State m_state = State::Idle;
    Frame m_frame;
    int m_check = 0;
    int m_sum = 0;
    std::size_t m_skipped = 0;
};

// Payload bytes outside 0x20..0x7E (a CR the instrument wants) travel as
// "~" and two hex digits; "~" itself as "~7E".
std::string EscapePayload(const std::string& bytes);
// False for a broken escape.
bool UnescapePayload(const std::string& payload, std::string* bytes);

// A message payload "code,value" read into its numbers; false when it is not
// two integers in range.
bool ParseMessage(const std::string& payload, int* code, int* value);

// The handshake: the instrument proves it talks to its own software. The
// challenge is five bytes sent as ten hex digits; the answer is a 16-bit
// value derived from them and a four-byte key both sides hold.
inline constexpr std::uint8_t kHandshakeKey[4] = {0x5A, 0xC3, 0x1E, 0x97};
std::uint16_t DeriveHandshake(const std::uint8_t challenge[5], const std::uint8_t key[4]);

} // namespace tintpipe
