/*
 * Builds and takes apart the frames of the serial line and derives the handshake answer. Outgoing
 * bytes go through EscapePayload when they may hold control characters, then through EncodeFrame.
 * Incoming bytes go one at a time into CFrameReader, whose state lasts between calls, so a frame
 * may arrive in pieces. A finished frame's payload is then read with ParseMessage or
 * UnescapePayload, depending on what it carries.
 */
#include "instruments/tintpipe/TintpipeFrame.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace tintpipe {

namespace {

bool Printable(char c)
{
    return c >= 0x20 && c <= 0x7E;
}

// Lower-case digits give -1, so a checksum or an escape written in lower case is refused.
int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Eleven characters are enough for the longest int, "-2147483648". The end check refuses trailing
// text, and the INT_MIN and INT_MAX checks matter where long is wider than int. value is written
// only on success.
bool ParseInt(const std::string& text, int* value)
{
    if (text.empty() || text.size() > 11)
        return false;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < INT_MIN || v > INT_MAX)
        return false;
    *value = static_cast<int>(v);
    return true;
}

} // namespace

std::string EncodeFrame(char type, const std::string& payload)
{
    if (payload.size() > kMaxPayload || !Printable(type))
        return {};
    // The sum starts with the type letter and leaves out STX and ETX. For type 'M' and payload
    // "1,2" it runs 4D, 7C, 50, 62, so the frame ends in "62".
    int sum = static_cast<unsigned char>(type);
    for (char c : payload) {
        if (!Printable(c))
            return {};
        sum ^= static_cast<unsigned char>(c);
    }
    static const char hex[] = "0123456789ABCDEF";
    std::string frame;
    // The five extra bytes are STX, the type, ETX and the two check digits.
    frame.reserve(payload.size() + 5);
    frame += kStx;
    frame += type;
    frame += payload;
    frame += kEtx;
    frame += hex[(sum >> 4) & 0xF];
    frame += hex[sum & 0xF];
    return frame;
}

// m_sum and m_check need no clearing: the type byte sets the first anew and the first check digit
// the second.
void CFrameReader::Reset()
{
    m_state = State::Idle;
    m_frame = Frame{};
    m_skipped = 0;
}

CFrameReader::Result CFrameReader::Feed(char byte, Frame* out)
{
    // After a fall back to Idle, the rest of the broken frame counts as skipped bytes until an STX
    // comes.
    const auto broken = [this, byte] {
        // A new STX inside a broken frame starts the next one.
        m_state = byte == kStx ? State::Type : State::Idle;
        m_frame = Frame{};
        return Result::Bad;
    };
    switch (m_state) {
    case State::Idle:
        if (byte == kStx) {
            m_state = State::Type;
            m_frame = Frame{};
        } else {
            ++m_skipped;
        }
        return Result::None;
    case State::Type:
        if (!Printable(byte))
            return broken();
        m_frame.type = byte;
        m_sum = static_cast<unsigned char>(byte);
        m_state = State::Payload;
        return Result::None;
    case State::Payload:
        if (byte == kEtx) {
            m_state = State::Check1;
            return Result::None;
        }
        // The size is tested before the byte is added, so a payload of exactly kMaxPayload bytes
        // still passes, as it does in EncodeFrame.
        if (!Printable(byte) || m_frame.payload.size() >= kMaxPayload)
            return broken();
        m_frame.payload += byte;
        m_sum ^= static_cast<unsigned char>(byte);
        return Result::None;
    case State::Check1: {
        const int v = HexValue(byte);
        if (v < 0)
            return broken();
        m_check = v << 4;
        m_state = State::Check2;
        return Result::None;
    }
    case State::Check2: {
        const int v = HexValue(byte);
        // m_check holds the high digit already shifted, so OR with the low one gives the whole
        // byte: '6' and '2' make 0x60 | 0x02 = 0x62.
        if (v < 0 || (m_check | v) != m_sum)
            return broken();
        m_state = State::Idle;
        if (out)
            *out = std::move(m_frame);
        m_frame = Frame{};
        return Result::Frame;
    }
    }
    return Result::None;
}

// An escaped byte grows to three characters (CR becomes "~0D"), so the result can exceed
// kMaxPayload although the input did not; EncodeFrame then returns an empty frame.
std::string EscapePayload(const std::string& bytes)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        if (Printable(c) && c != '~') {
            out += c;
        } else {
            const auto b = static_cast<unsigned char>(c);
            out += '~';
            out += hex[b >> 4];
            out += hex[b & 0xF];
        }
    }
    return out;
}

bool UnescapePayload(const std::string& payload, std::string* bytes)
{
    std::string out;
    out.reserve(payload.size());
    for (std::size_t i = 0; i < payload.size(); ++i) {
        if (payload[i] != '~') {
            out += payload[i];
            continue;
        }
        // Both digits must lie inside the payload: "~0" fails here, "~0D" passes. On failure the
        // caller's string stays as it was.
        if (i + 2 >= payload.size())
            return false;
        const int hi = HexValue(payload[i + 1]), lo = HexValue(payload[i + 2]);
        if (hi < 0 || lo < 0)
            return false;
        out += static_cast<char>((hi << 4) | lo);
        i += 2;
    }
    *bytes = std::move(out);
    return true;
}

// The split is at the first comma, so "3,4,5" fails on "4,5". When only the second number is bad,
// code has already been written.
bool ParseMessage(const std::string& payload, int* code, int* value)
{
    const std::size_t comma = payload.find(',');
    if (comma == std::string::npos)
        return false;
    return ParseInt(payload.substr(0, comma), code) && ParseInt(payload.substr(comma + 1), value);
}

std::uint16_t DeriveHandshake(const std::uint8_t challenge[5], const std::uint8_t key[4])
{
    // CRC-16/CCITT over the challenge mixed with the key, then the key itself.
    std::uint16_t crc = 0xFFFF;
    // The byte enters at the top and is shifted out highest bit first; the cast keeps the register
    // at 16 bits.
    const auto add = [&crc](std::uint8_t b) {
        crc ^= static_cast<std::uint16_t>(b) << 8;
        for (int i = 0; i < 8; ++i)
            crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    };
    // The key is one byte shorter than the challenge, so the fifth challenge byte is mixed with
    // key[0] again.
    for (int i = 0; i < 5; ++i)
        add(static_cast<std::uint8_t>(challenge[i] ^ key[i % 4]));
    for (int i = 0; i < 4; ++i)
        add(key[i]);
    return crc;
}

} // namespace tintpipe
