#pragma once
// Drivers run on the measuring thread and never touch a window. Whatever
// they have to tell or ask the user (a calibration prompt, a page change,
// the alignment of a scanning table) goes through this service: the wx side
// shows it on the main thread while the driver's thread waits for the
// answer; tests answer from a script.
//
// A request names string-table texts by id (the wx side formats them with
// the request's numbers). A dialog with a poll function is also ended by
// the instrument: the service calls poll on the waiting thread at the
// dialog's interval, never on the main thread, and ends the dialog with OK
// as soon as poll reports a press. A set stop event ends a pending request
// at once with Cancel, so a main thread that stops and joins the measuring
// thread can never deadlock.

#include "platform/ManualResetEvent.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

// Answers, as the message boxes give them.
enum : int { kPromptOk = 1, kPromptCancel = 2, kPromptRetry = 4 };
// Buttons and icons of a message.
enum : unsigned {
    kPromptButtonsOk = 0x0,
    kPromptButtonsOkCancel = 0x1,
    kPromptButtonsRetryCancel = 0x5,
    kPromptIconError = 0x10,
    kPromptIconExclamation = 0x30,
    kPromptIconInformation = 0x40,
};

struct PromptRequest
{
    enum class Kind {
        Message, // a message box: text textId formatted with numbers, buttons and icon in style
        Picture, // the instrument picture dialog (template dialogId, picture pictureId)
        Align,   // the scanning table's alignment dialog of stage (0..2)
        Beep,    // the system beep; answered at once with OK, nothing to wait for
    };
    Kind kind = Kind::Message;
    unsigned textId = 0;           // Message: the text; Picture: the instruction when useText
    std::vector<long> numbers;     // printf arguments of the text (%d)
    unsigned style = kPromptButtonsOk;
    int dialogId = 0;
    int pictureId = 0;
    bool useText = false;          // Picture: textId replaces the template's instruction
    bool fitPicture = false;       // Picture: scale the picture to fit, keeping its shape
    int stage = 0;                 // Align
    int pollIntervalMs = 0;        // how often poll runs; 0 = no poll
    std::string detail;            // Message: shown under the text (a driver's reason); empty: none
    unsigned captionId = 0;        // Message: caption text id; 0: the program's name

    static PromptRequest Message(unsigned textId, unsigned style = kPromptButtonsOk, std::vector<long> numbers = {})
    {
        PromptRequest r;
        r.kind = Kind::Message;
        r.textId = textId;
        r.style = style;
        r.numbers = std::move(numbers);
        return r;
    }
    static PromptRequest Beep()
    {
        PromptRequest r;
        r.kind = Kind::Beep;
        return r;
    }
};

// Called on the waiting thread; true ends the dialog with OK.
using PromptPoll = std::function<bool()>;

class IPromptService
{
public:
    virtual ~IPromptService() = default;
    // Shows the request and waits for the answer (kPromptOk ...). Returns
    // kPromptCancel at once when stop is (or becomes) set.
    virtual int Ask(const PromptRequest& request, const PromptPoll& poll, const CManualResetEvent* stop) = 0;
};

// A service that answers every request with Cancel (drivers made without one).
IPromptService& CancellingPromptService();

// What a page hands its drivers in place of its own service: a driver may
// outlive the page (a measuring thread that did not end in time is left to
// end on its own). Questions go on to the page's service until Detach;
// from then on every question is answered Cancel at once.
class CDetachablePromptService final : public IPromptService
{
public:
    explicit CDetachablePromptService(IPromptService* target) : m_target(target) {}
    int Ask(const PromptRequest& request, const PromptPoll& poll, const CManualResetEvent* stop) override;
    // Ends the questions in flight with Cancel and returns once none of
    // them is in the target any more.
    void Detach();

private:
    std::mutex m_lock;
    std::condition_variable m_idle;
    IPromptService* m_target;
    int m_asking = 0;
    CManualResetEvent m_detached;
};
