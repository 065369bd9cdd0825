#pragma once
// What the printer document needs of its owner: the session's engine
// interface, the application's engine object and default profiles, the
// per-user preferences and the string table. The application implements it
// over CProofDoc and CProofApp; tests implement it over a plain engine.

#include "engine/CmsInterfaces.h"

#include <cstdint>
#include <string>

class IPrintDocHost
{
public:
    virtual ~IPrintDocHost() = default;
    // The session's engine interface without an added reference.
    virtual HRESULT GetCmsInterface(ICmsProfileFile** out) = 0;
    // True while the session's engine interface is to be made again (every
    // cached engine object counts as stale then).
    virtual bool IsEngineReset() const = 0;
    // Resets the owner's sub-documents (this one's engine objects included).
    virtual void ResetSubDocuments() = 0;
    // The application's engine object with a reference for the caller.
    virtual HRESULT GetCmsObject(ICmsUnknown** out) = 0;
    // The preference folder with its trailing '/'.
    virtual std::string GetPreferenceFolder() const = 0;
    // The application's default profile of 'RGB ', 'CMYK' or 'Lab '.
    virtual std::string GetDefaultProfile(std::uint32_t space) const = 0;
    // The profile of the display the document's pages show on; empty when
    // the display has none.
    virtual std::string GetDisplayProfile() const = 0;
    // Group "Preferences" of the per-user settings.
    virtual int GetPrefInt(const std::string& key, int def) = 0;
    virtual void WritePrefInt(const std::string& key, int value) = 0;
    virtual double GetPrefDouble(const std::string& key, double def) = 0;
    virtual void WritePrefDouble(const std::string& key, double value) = 0;
    // A text of the string table (UTF-8); empty when there is none.
    virtual std::string LoadText(unsigned id) const = 0;
};
