#pragma once
// The 3-D gamut window: each View Gamut command starts one. It asks for an
// output profile or a device link, has the engine compute the gamut surface
// on a worker behind a progress window, then shows the viewer. GTK windows
// live on the main thread, so the "thread" is a self-owned controller whose
// windows are modeless there; the computation is on the worker. Several
// gamut windows may be open at once; each ends when its viewer closes.

#include "engine/CmsInterfaces.h"

#include <string>

class wxWindow;
class CViewGamut;

class CGamutThread
{
public:
    // Starts a gamut window owned by the program (not tracked by the frame).
    // False when it ended at once (nothing chosen, unusable file, engine
    // failure).
    static bool Launch(wxWindow* mainFrame);

    // Asks for the profile; empty when none was chosen or it is unusable.
    static std::string ChooseProfile();

    // Windows alive (tests).
    static int LiveWindows();

private:
    CGamutThread() = default;
    ~CGamutThread();
    // The feature up to the progress window; false when it stopped.
    bool InitInstance();
    void OnComputed(int result, float* data, std::int32_t count);

    std::string m_path;
    float* m_data = nullptr;
};

// The chooser's profile filter: device links with 'SRCS', output profiles
// with 'DEVS'.
int GamutProfileFilter(const char* path, ICmsProfileObject* profile, const IccProfileHeader* header, int userValue);
