#pragma once
// A prompt service for tests and scripted runs: every request is recorded
// and answered at once from a script; without a script entry a message is
// answered OK and a dialog with a poll function is ended by polling (the
// instrument's button or the table's key) without waiting between calls.

#include "instruments/PromptService.h"

#include <deque>
#include <mutex>

class CScriptedPromptService final : public IPromptService
{
public:
    using Answer = std::function<int(const PromptRequest& request, const PromptPoll& poll)>;

    // Script entries are used in order, one per request (beeps take none).
    void Push(Answer answer);
    void PushResult(int result);
    // Runs for every request before it is answered (a simulated user reads it).
    void SetObserver(std::function<void(const PromptRequest&)> observer);

    // How often an unscripted dialog polls before it gives up with Cancel.
    void SetMaxPolls(int polls);

    int Ask(const PromptRequest& request, const PromptPoll& poll, const CManualResetEvent* stop) override;

    std::vector<PromptRequest> Requests() const;
    // Text ids of the requests in order (pictures and alignments as their dialog ids, negated).
    std::vector<long> RequestIds() const;
    void Clear();

    // Calls poll until it reports a press, at most maxPolls times: OK, else Cancel.
    static int PollUntilPressed(const PromptPoll& poll, int maxPolls = 100000);

private:
    mutable std::mutex m_lock;
    std::deque<Answer> m_script;
    std::vector<PromptRequest> m_requests;
    std::function<void(const PromptRequest&)> m_observer;
    int m_maxPolls = 100000;
};
