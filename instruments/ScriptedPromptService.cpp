/*
 * Answers the drivers' questions without a person, or passes them to a target that can be
 * withdrawn. One service cancels everything, one forwards to its target until Detach, and one
 * plays queued answers while it records the requests. The last two guard their state with a mutex
 * but release it before they call the target, the observer or an answer, so a slow answer does not
 * block the others.
 */
#include "instruments/ScriptedPromptService.h"

namespace {

class CCancellingPromptService final : public IPromptService
{
public:
    int Ask(const PromptRequest&, const PromptPoll&, const CManualResetEvent*) override { return kPromptCancel; }
};

} // namespace

IPromptService& CancellingPromptService()
{
    // One instance serves all callers; it holds no state, so they cannot disturb each other.
    static CCancellingPromptService service;
    return service;
}

int CDetachablePromptService::Ask(const PromptRequest& request, const PromptPoll& poll, const CManualResetEvent* stop)
{
    IPromptService* target = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_target)
            return kPromptCancel;
        target = m_target;
        // Counted under the same lock that read the target, so Detach either sees this question
        // and waits for it or has already cleared the target.
        ++m_asking;
    }
    // The question ends on the driver's stop or on Detach, whichever comes first.
    CManualResetEvent ended;
    if (stop)
        stop->AddFollower(&ended);
    m_detached.AddFollower(&ended);
    const int answer = target->Ask(request, poll, &ended);
    // The local event must leave both lists before it goes out of scope, and before the count
    // drops and lets Detach return.
    m_detached.RemoveFollower(&ended);
    if (stop)
        stop->RemoveFollower(&ended);
    {
        std::lock_guard<std::mutex> guard(m_lock);
        --m_asking;
    }
    m_idle.notify_all();
    return answer;
}

// Ends the running questions and returns once none is inside the old target; later ones get
// Cancel. It must not be called from within the target's Ask, since the count could then not reach
// 0.
void CDetachablePromptService::Detach()
{
    std::unique_lock<std::mutex> guard(m_lock);
    m_target = nullptr;
    m_detached.Set();
    m_idle.wait(guard, [this] { return m_asking == 0; });
}

void CScriptedPromptService::Push(Answer answer)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_script.push_back(std::move(answer));
}

void CScriptedPromptService::PushResult(int result)
{
    Push([result](const PromptRequest&, const PromptPoll&) { return result; });
}

void CScriptedPromptService::SetObserver(std::function<void(const PromptRequest&)> observer)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_observer = std::move(observer);
}

void CScriptedPromptService::SetMaxPolls(int polls)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_maxPolls = polls;
}

int CScriptedPromptService::Ask(const PromptRequest& request, const PromptPoll& poll, const CManualResetEvent* stop)
{
    Answer answer;
    std::function<void(const PromptRequest&)> observer;
    int maxPolls;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_requests.push_back(request);
        if (request.kind == PromptRequest::Kind::Beep)
            return kPromptOk; // nothing to answer: scripts hold the user's answers only
        // The entry is used up even if the stop event then turns the answer into Cancel. An empty
        // function in the queue acts like no entry.
        if (!m_script.empty()) {
            answer = std::move(m_script.front());
            m_script.pop_front();
        }
        // Copied so that it can run after the lock is released; the observer may then call Push or
        // Requests without locking the mutex twice.
        observer = m_observer;
        maxPolls = m_maxPolls;
    }
    if (IsEventSet(stop))
        return kPromptCancel;
    if (observer)
        observer(request);
    if (answer)
        return answer(request, poll);
    if (poll)
        return PollUntilPressed(poll, maxPolls);
    return kPromptOk;
}

std::vector<PromptRequest> CScriptedPromptService::Requests() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_requests;
}

std::vector<long> CScriptedPromptService::RequestIds() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    std::vector<long> ids;
    // A picture with dialog id 573 appears as -573, which keeps it apart from the text ids. Beeps
    // are recorded too and take the negated form.
    for (const PromptRequest& r : m_requests)
        ids.push_back(r.kind == PromptRequest::Kind::Message ? static_cast<long>(r.textId) : -r.dialogId);
    return ids;
}

// The observer and the poll limit stay as they were set.
void CScriptedPromptService::Clear()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_requests.clear();
    m_script.clear();
}

int CScriptedPromptService::PollUntilPressed(const PromptPoll& poll, int maxPolls)
{
    for (int i = 0; i < maxPolls; ++i)
        if (poll())
            return kPromptOk;
    return kPromptCancel;
}
