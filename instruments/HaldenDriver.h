#pragma once
// What the Halden drivers share: the channel, the exchange of one command
// and its reply, the baud scan that finds the instrument, the initialisation
// sequence and the texts that say which command failed on which port.

#include "instruments/CommChannel.h"
#include "instruments/HaldenProtocol.h"
#include "instruments/SpectroPhotometer.h"

#include <memory>
#include <string>

class CHaldenDriver : public CSpectroPhotometer
{
public:
    explicit CHaldenDriver(const InstrumentServices& services);
    ~CHaldenDriver() override;

    // Writes the command and reads the reply line: 1 when both worked.
    virtual int Exchange(const char* command, int length, char* reply, unsigned replySize, int lines);

    // The last reply (for tests and texts).
    const char* LastReply() const { return m_szReply; }
    bool HasChannel() const { return m_pChannel != nullptr; }

protected:
    enum class Check { None, Answer, Table };

    // Exchange with the reply in m_szReply, lines as given.
    bool Send(const char* command, int lines);
    // One command with its checks: exchange failure sets failCode, a reply
    // without the integers the check needs parseCode, a failed check -35.
    bool Command(const char* command, int lines, int failCode, int parseCode, Check check);
    // "; 186 9 1": the three values of the reading the instrument took;
    // an exchange failure sets failCode, a reply that is no reading -36.
    bool FetchReading(int lines, int failCode, double values[3]);
    // Exchange, then count integers from token first into values.
    bool Query(const char* command, int lines, int failCode, int parseCode, int first, int count, int* values);

    // The connection check at every rate in turn. False (error -20) on a
    // stop, when no rate answered or when the port cannot be opened at all.
    bool ScanBaudRates(int port, char parity, int dataBits, int stopBits);
    // "; 43", "; 90 1 4 5", filterCommand, "; 22 1 1 3 0".
    bool InitializeSequence(const char* filterCommand, bool acceptStatus53);

    // Error codes with texts naming the command and the port.
    void FailExchange(int code, const char* command);
    void FailReply(int code, const char* command);
    void FailStopped(int code);
    bool AnswerOk(int code, int status) const { return HaldenAnswerOk(code, status, m_bAcceptStatus53); }

    std::string DeviceName() const;
    const char* InstrumentName() const { return m_pszName; }

    std::unique_ptr<CCommChannel> m_pChannel;
    int m_nReadingCount = 0;
    // An exchange was stopped after its command went out: the reply it
    // still owes is read and dropped before the next command's.
    bool m_bReplyOwed = false;
    char m_szReply[halden::kReplySize + 1] = {};
    bool m_bAcceptStatus53 = false;
    const char* m_pszName = "the HaldenTorwick instrument";
    int m_nPort = 0;
};
