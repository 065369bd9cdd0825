#pragma once
// The compiled transform behind ICmsTranslator. Engine-internal: clients get
// it from ICmsTransformFactory.

#include "engine/CmsInterfaces.h"
#include "engine/CmsLab8Table.h"
#include "engine/CmsLcmsAccess.h"

#include <lcms2.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <shared_mutex>
#include <utility>
#include <vector>

// The lcms2 flags every compiled transform of the engine uses for an input
// formatter word (tests build their lcms2 oracles with the same).
cmsUInt32Number CmsTransformFlags(cmsUInt32Number inputFormat);

class CmsTranslator final
    : public CmsInterfaceMap<CmsInterfaceEntry<ICmsTranslator, IID_ICmsTranslator>,
                             CmsInterfaceEntry<ICmsTranslatorOptions, IID_ICmsTranslatorOptions>>
{
public:
    // One step of the expanded chain: an engine profile (lcms non-null) or
    // the translator's own Lab profile (lcms null).
    struct Step
    {
        CmsPtr<ICmsLcmsProfile> lcms;
        cmsUInt32Number intent = 0;
    };

    // Builds the translator for an expanded chain whose ends have already
    // been worked out. `keep` holds the caller-visible profile objects alive.
    static HRESULT Create(std::vector<Step> steps, std::vector<CmsPtr<ICmsProfileObject>> keep,
                          cmsColorSpaceSignature inputSpace, cmsColorSpaceSignature outputSpace,
                          ICmsTranslator** out);

    HRESULT Reserved3() override;
    HRESULT TranslateBitmap(EngineBitmapDesc source, std::uint32_t sourceBytes, const void* sourceBits,
                            EngineBitmapDesc target, std::uint32_t targetBytes, void* targetBits,
                            std::int32_t hint) override;
    HRESULT GetColorSpaces(std::uint32_t* inputSpace, std::uint32_t* outputSpace) override;
    HRESULT TranslateColors(const ColorValue* source, std::int32_t count, ColorValue* target,
                            std::int32_t hint) override;
    HRESULT SetLabTable(BOOL use) override;

private:
    CmsTranslator() = default;
    ~CmsTranslator() override;

    // Compiles the chain for one pair of formatter words; null on failure.
    // Holds every profile's lcms mutex while lcms2 reads the profiles.
    cmsHTRANSFORM Compile(cmsUInt32Number inputFormat, cmsUInt32Number outputFormat);
    // The cached transform of a format pair, compiled on first use.
    cmsHTRANSFORM TransformFor(cmsUInt32Number inputFormat, cmsUInt32Number outputFormat);
    // The Lab lattice table into `outputFormat`, made on first use; null
    // when it cannot be made.
    CmsLab8Table* Lab8TableFor(cmsUInt32Number inputFormat, cmsUInt32Number outputFormat);

    std::vector<Step> m_steps;
    std::vector<CmsPtr<ICmsProfileObject>> m_keep;
    cmsHPROFILE m_labProfile = nullptr; // for one-profile sequences
    cmsColorSpaceSignature m_inputSpace{};
    cmsColorSpaceSignature m_outputSpace{};

    // Colour records go through one double-precision transform, built up
    // front: records carry 16 bits and feed accuracy checks, so they skip
    // the precalculated tables bitmaps use for speed.
    cmsHTRANSFORM m_recordTransform = nullptr;
    cmsUInt32Number m_recordIn = 0;
    cmsUInt32Number m_recordOut = 0;

    // Compiling is serialised by the exclusive lock (it also guards the
    // translator's own Lab profile); translating takes the shared one only
    // to look the transform up.
    std::shared_mutex m_cacheLock;
    std::map<std::pair<cmsUInt32Number, cmsUInt32Number>, cmsHTRANSFORM> m_cache;
    std::map<cmsUInt32Number, std::unique_ptr<CmsLab8Table>> m_lab8Tables; // by output format

    std::atomic<bool> m_labTable{false};
};
