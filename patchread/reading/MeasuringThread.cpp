#include "patchread/reading/MeasuringThread.h"

struct CMeasuringThread::Worker
{
};

CMeasuringThread::CMeasuringThread(std::shared_ptr<CReadingState>, IReadingHost&, IWaitClock*) {}
CMeasuringThread::~CMeasuringThread() = default;
bool CMeasuringThread::Start(int, int) { return false; }
bool CMeasuringThread::Stop(std::chrono::milliseconds, const std::function<void()>&) { return true; }
bool CMeasuringThread::IsRunning() const { return false; }
bool CMeasuringThread::Reap() { return true; }
ReadingEnd CMeasuringThread::LastEnd() const { return ReadingEnd::Stopped; }
bool CMeasuringThread::Pause(std::chrono::milliseconds, const std::function<void()>&) { return true; }
void CMeasuringThread::Resume() {}
void CMeasuringThread::PauseAndResume(const std::function<void()>&) {}
void CMeasuringThread::SetReadMode(int, const std::function<void()>&) {}
unsigned char CMeasuringThread::OnRovakMessage(const QarnEvent&) { return 0; }
bool CMeasuringThread::ParseRovakValues(const char*, std::size_t, int, std::vector<std::array<double, 3>>*)
{
    return false;
}
