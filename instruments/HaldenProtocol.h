#pragma once
// The Halden serial protocol shared by the spot instrument, both scanning
// tables and the display use of the spot instrument: command texts, reply
// tokenising, the answer checks and the error codes the drivers keep.
//
// A command is "; " and decimal numbers separated by blanks, ended by CR LF.
// A reply is one line: token 0 the marker ";", token 1 the answer code, then
// the answer's numbers. Replies come from outside: every parse is bounded
// and fails instead of reading past the text or overflowing a number.

#include <cstddef>

// Error codes (GetErrorCode) of the Halden drivers.
enum : int {
    kHaldenNoInstrument = -20,  // no rate answered; "; 43" refused; spot polling or reading failed
    kHaldenExchangeFailed = -21,
    kHaldenBadMeasureMode = -22, // "; 90 1 4 5"
    kHaldenBadFilter = -23,      // "; 77 155" / "; 77 157"
    kHaldenBadOutput = -24,      // "; 22 1 1 3 0"
    kHaldenBadCalStart = -25,    // "; 208 6 0" / "; 208 13 n"
    kHaldenBadHead = -26,        // "; 208 4" / "; 208 3"
    kHaldenBadCalMeasure = -27,  // "; 32" during calibration
    kHaldenBadCalibrate = -28,   // "; 34 9 7"
    kHaldenBadHeadUp = -29,      // "; 208 3" at calibration end / before a reading
    kHaldenBadReady = -30,       // "; 208 16"
    kHaldenBadWaitMove = -31,    // "; 208 17"
    kHaldenBadMove = -32,        // "; 208 0 ..."
    kHaldenBadMeasure = -33,     // "; 32" during a reading
    kHaldenReadingFailed = -34,  // fetching the reading values
    kHaldenBadAnswer = -35,      // an answer check failed
    kHaldenNotAReading = -36,    // a reading reply without code 187 (or without its values)
    kHaldenBadKey = -37,         // "; 208 34"
};

namespace halden {

inline constexpr char kCheck[] = "; 0\r\n";
inline constexpr char kIdentify[] = "; 43\r\n";
inline constexpr char kMeasureMode[] = "; 90 1 4 5\r\n";
inline constexpr char kFilterReflective[] = "; 77 155\r\n";
inline constexpr char kFilterTransmissive[] = "; 77 157\r\n";
inline constexpr char kFilterEmission[] = "; 77 158\r\n";
inline constexpr char kOutputFormat[] = "; 22 1 1 3 0\r\n";
inline constexpr char kCalibrate[] = "; 34 9 7\r\n";
inline constexpr char kCalibrateEmission[] = "; 34 9 8\r\n";
inline constexpr char kPollMeasurement[] = "; 7\r\n";
inline constexpr char kMeasure[] = "; 32\r\n";
inline constexpr char kFetchReading[] = "; 186 9 1\r\n";
inline constexpr char kFetchEmission[] = "; 186 9 0\r\n";
inline constexpr char kMoveFormat[] = "; 208 0 %d %ld %ld\r\n";
inline constexpr char kRelease[] = "; 208 2\r\n";
inline constexpr char kHeadUp[] = "; 208 3\r\n";
inline constexpr char kHeadDown[] = "; 208 4\r\n";
inline constexpr char kPositionFormat[] = "; 208 5 %d\r\n";
inline constexpr char kCalibrationStart[] = "; 208 6 0\r\n";
inline constexpr char kLampOn[] = "; 208 13 1\r\n";
inline constexpr char kLampOff[] = "; 208 13 0\r\n";
inline constexpr char kMakeReady[] = "; 208 16\r\n";
inline constexpr char kWaitMove[] = "; 208 17\r\n";
inline constexpr char kKeyPressed[] = "; 208 34\r\n";
inline constexpr char kIsReady[] = "; 208 36\r\n";

// Rates of the connection check, in the order they are tried.
inline constexpr int kBaudScan[] = {9600, 57600, 28800, 19200, 4800, 2400, 1200, 600, 300, 150, 110};

// Replies are read with this size into a buffer one byte larger.
inline constexpr unsigned kReplySize = 200;
// The reply code of a reading and of a table command.
inline constexpr int kReadingCode = 187;
inline constexpr int kTableCode = 209;
// Travel of the reflective table in 0.1 mm and where alignment starts.
inline constexpr double kTableMinX = 186, kTableMaxX = 3360, kTableMinY = 230, kTableMaxY = 2617;
inline constexpr double kFirstAnchorX = 3160.0, kFirstAnchorY = 430.0;

// Tokens longer than this are refused (no number needs as many).
inline constexpr std::size_t kMaxTokenLength = 63;

} // namespace halden

// Pointer to token count (0-based) of text, null when there are fewer.
// Tokens are separated by one or more blanks (spaces or tabs).
const char* SkipReplyTokens(const char* text, int count);
// Tokens first .. first+count-1 read as decimal integers into out, in
// order: 1 when all exist, 0 when one is missing (those read so far stay
// written). A token that does not start with a number leaves its output
// unchanged; an over-long token or a number beyond int is a failure (0).
int ParseReplyInts(const char* text, int first, int count, int* out);
// The same for decimal numbers; non-finite values ("nan", "inf") and
// numbers beyond double fail too. Each token is read on its own.
int ParseReplyDoubles(const char* text, int first, int count, double* out);
// Strict form for readings: every token must be a whole finite number.
int ParseReplyDoublesStrict(const char* text, int first, int count, double* out);

// The answer check: code 31 or 37 and status 0 or 19 (the transmissive
// table also takes status 53).
bool HaldenAnswerOk(int code, int status, bool acceptStatus53 = false);
// The table answer check: 209, 128, 0.
bool HaldenTableAnswerOk(int code, int second, int third);
// A reading reply: code 187 and finite values in tokens 4, 5 and 6. Without
// all three the reading fails (values partly written); codeOk tells whether
// the code was right.
bool ParseHaldenReading(const char* reply, double* values, bool* codeOk = nullptr);
