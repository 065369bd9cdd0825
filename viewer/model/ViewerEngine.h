#pragma once
// The viewer's access to the colour engine: one CMM instance for profiles
// before version 4 (the registered one, shared by the user-interface thread
// and the item workers) and one that also handles version 4. Engine objects
// are free-threaded, so "the table" is the registered instance handed out
// with a reference of its own; there are no apartments to marshal between.
//
// The shell makes one service, starts it and makes it current; items reach
// it through GetViewerEngine. Getters add a reference the caller releases.
// Start, Stop and SetCurrent run on the user-interface thread while no
// worker runs; the getters may run on any thread.
//
// The earlier edition has no version-4 instance and no engine start: its
// first caller, on whichever thread, makes and registers the earlier-profile
// instance, and every getter hands out that registered one.

#include "engine/CmsBase.h"

#include <cstdint>
#include <mutex>
#include <string>

struct ICmsUnknown;

class CViewerEngine
{
public:
    CViewerEngine() = default;
    ~CViewerEngine();
    CViewerEngine(const CViewerEngine&) = delete;
    CViewerEngine& operator=(const CViewerEngine&) = delete;

    // Creates and initialises both instances and registers the earlier-profile
    // one (the earlier edition: that one only). S_OK, or the engine's error
    // with nothing held.
    HRESULT Start();
    // The earlier edition's access: nothing is made now; the first getter
    // makes and registers the earlier-profile instance (again after a failed
    // try, never after Stop).
    void StartOnFirstUse();
    // Withdraws the registration and releases both instances.
    void Stop();

    HRESULT GetEngineSession(ICmsUnknown** out) const;
    HRESULT GetV4EngineSession(ICmsUnknown** out) const;
    // The registered instance; E_FAIL before registration or after Stop.
    HRESULT GetEngineFromGlobalTable(ICmsUnknown** out) const;

    // Default profiles the image items fall back to (paths, UTF-8).
    void SetDefaultProfiles(const std::string& rgb, const std::string& cmyk, const std::string& lab);
    std::string GetDefaultRGBProfile() const;
    std::string GetDefaultCMYKProfile() const;
    std::string GetDefaultLabProfile() const;
    // The default path for an ICC colour space; empty for other spaces.
    std::string GetDefaultProfileFor(std::uint32_t colorSpace) const;
    // The display's profile (UTF-8 path) the views convert Lab to.
    void SetDisplayProfile(const std::string& path);
    std::string GetDisplayProfile() const;
    // Whether any of the default profiles (display included) is version 4;
    // conversions then take the version-4-capable instance.
    void SetUsesV4Profiles(bool v4);
    bool UsesV4Profiles() const;

private:
    HRESULT Hand(ICmsUnknown* instance, ICmsUnknown** out) const;
    // The registered instance, made first when this service makes it on
    // first use. Called with m_lock held.
    HRESULT Registered(ICmsUnknown** out) const;

    mutable std::mutex m_lock;
    // Kind 1; made by a getter when the service starts on first use.
    mutable ICmsUnknown* m_cmsObject = nullptr;
    ICmsUnknown* m_cmsObjectV4 = nullptr; // kind 0
    mutable std::uint32_t m_gitCookie = 0;
    bool m_registeredOnly = false; // no version-4 instance: every getter takes the registered one
    bool m_onFirstUse = false;
    std::string m_defaultRgb, m_defaultCmyk, m_defaultLab;
    std::string m_displayProfile;
    bool m_usesV4 = false;
};

// The service the items use; null when none is current.
CViewerEngine* GetViewerEngine();
void SetViewerEngine(CViewerEngine* engine);
