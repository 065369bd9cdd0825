/*
 * Ties a group of COM-style parameter interfaces to one shared settings block. The classes hold no
 * data themselves, so a value set through one interface is seen at once through the others of the
 * same owner. Methods that touch the settings take the lock themselves, so a caller must not
 * already hold it. Reserved slots answer E_NOTIMPL and change nothing.
 */
#pragma once
// The parameter interfaces shared by the printer model, the device-link
// object and the evaluation object of a printer profile: each is a small
// implementation over one PrinterSettings, which the owning object supplies
// through Params(). An owner lists the ones it answers in its
// CmsInterfaceMap and overrides Params() once for all of them.

#include "engine/CmsInterfaces.h"
#include "engine/CmsPrinterSettings.h"

#include <mutex>

namespace cms {

// Keeps the settings next to the lock that guards them. The mutex makes the struct non-copyable,
// so owners hand it out by reference.
struct PrinterParamState
{
    // Not recursive: code that holds it must not call a method that locks it again.
    std::mutex mutex;
    // Read or write this only with mutex held.
    PrinterSettings settings;
};

// Black generation, ink limits and extra colourants. Curves come in as borrowed x, y pairs and go
// out as task-memory blocks that the caller has to free.
class InkParamsImpl : public ICmsInkParams
{
public:
    // Must return the same object on every call: the methods call it once to lock and again to
    // reach the settings, so a changing result would leave the settings unguarded.
    virtual PrinterParamState& Params() = 0;

    HRESULT SetBlackOptions(BOOL autoBlack, BOOL preserveGamut, double k, double second) override;
    HRESULT GetBlackOptions(BOOL* autoBlack, BOOL* preserveGamut, double* k, double* second) override;
    HRESULT SetBlackGeneration(std::int32_t selection, std::int32_t count, const double* points) override;
    HRESULT GetBlackGeneration(std::int32_t* selection, std::int32_t* count, double** points) override;
    HRESULT SetInkLimit(double percent) override;
    HRESULT GetInkLimit(double* percent) override;
    HRESULT SetChannelLimit(std::int32_t channel, double percent) override;
    HRESULT GetChannelLimit(std::int32_t channel, double* percent) override;
    HRESULT SetColorantRanges(std::int32_t channel, double saturationRange, double hueRange) override;
    HRESULT GetColorantRanges(std::int32_t channel, double* saturationRange, double* hueRange) override;
    // A count of 0 restores the default curve.
    HRESULT SetColorantCurve(std::int32_t channel, std::int32_t kind, std::int32_t count,
                             const double* points) override;
    HRESULT GetColorantCurve(std::int32_t channel, std::int32_t* kind, std::int32_t* count,
                             double** points) override;
    // Works on its arguments alone and leaves the stored settings out of it.
    HRESULT InterpolateCurve(std::int32_t pointCount, const double* points, std::int32_t* sampleCount,
                             double** samples) override;
};

class BuildParamsImpl : public ICmsBuildParams
{
public:
    virtual PrinterParamState& Params() = 0;

    HRESULT GetContrast(double* value) override;
    HRESULT SetContrast(double value) override;
    HRESULT GetSaturation(double* value) override;
    HRESULT SetSaturation(double value) override;
    HRESULT GetLinkPreserveBlack(BOOL* value) override;
    HRESULT SetLinkPreserveBlack(BOOL value) override;
    HRESULT GetLinkPreservePaper(BOOL* value) override;
    HRESULT SetLinkPreservePaper(BOOL value) override;
    // A caller that reaches a reserved slot gets E_NOTIMPL, and no setting is read or changed.
    HRESULT Reserved11() override { return E_NOTIMPL; }
    HRESULT Reserved12() override { return E_NOTIMPL; }
    HRESULT GetTableSize(std::int32_t* points) override;
    HRESULT SetTableSize(std::int32_t points) override;
    HRESULT Reserved15() override { return E_NOTIMPL; }
    HRESULT Reserved16() override { return E_NOTIMPL; }
    HRESULT GetPrecision(std::int32_t* value) override;
    HRESULT SetPrecision(std::int32_t value) override;
    HRESULT GetNeutralizePaper(BOOL* value) override;
    HRESULT SetNeutralizePaper(BOOL value) override;
    HRESULT Reserved21() override { return E_NOTIMPL; }
    HRESULT Reserved22() override { return E_NOTIMPL; }
    HRESULT Reserved23() override { return E_NOTIMPL; }
    HRESULT Reserved24() override { return E_NOTIMPL; }
    HRESULT GetIntent(std::int32_t* intent) override;
    HRESULT SetIntent(std::int32_t intent) override;
    HRESULT GetGrayAxis(double* value) override;
    HRESULT SetGrayAxis(double value) override;
};

// The size mode here is separate from the table size in BuildParamsImpl; setting one leaves the
// other alone.
class TableParamsImpl : public ICmsTableParams
{
public:
    virtual PrinterParamState& Params() = 0;

    HRESULT Reserved3() override { return E_NOTIMPL; }
    HRESULT Reserved4() override { return E_NOTIMPL; }
    HRESULT Reserved5() override { return E_NOTIMPL; }
    HRESULT Reserved6() override { return E_NOTIMPL; }
    HRESULT Reserved7() override { return E_NOTIMPL; }
    HRESULT Reserved8() override { return E_NOTIMPL; }
    HRESULT GetTableSizeMode(std::int32_t* size) override;
    HRESULT SetTableSizeMode(std::int32_t size) override;
};

// Accepts two encoded version numbers, one for 2.0 and one for 4.0.
class ProfileParamsImpl : public IProfileParameters
{
public:
    virtual PrinterParamState& Params() = 0;

    HRESULT GetProfileVersion(std::uint32_t* version) override;
    HRESULT SetProfileVersion(std::uint32_t version) override;
};

// Channels count from 0. A name that was not set is reported as S_FALSE with a null pointer, not
// as a failure.
class ColorantNamesImpl : public ICmsColorantNames
{
public:
    virtual PrinterParamState& Params() = 0;

    HRESULT GetColorantName(std::int32_t channel, char16_t** name) override;
    HRESULT SetColorantName(std::int32_t channel, const char16_t* name) override;
    HRESULT GetColorantTag(std::int32_t channel, std::uint32_t* signature) override;
};

class PrinterSettingsImpl : public ICmsPrinterSettings
{
public:
    virtual PrinterParamState& Params() = 0;
    // Counts the owner knows (patches of its colour set); default none.
    virtual void AddToRecord(PrinterSettingsRecord*) {}

    HRESULT Reserved3() override { return E_NOTIMPL; }
    HRESULT Reserved4() override { return E_NOTIMPL; }
    HRESULT Reserved5() override { return E_NOTIMPL; }
    HRESULT Reserved6() override { return E_NOTIMPL; }
    // Fills the record under the lock, then calls AddToRecord without it, so an override that
    // needs the settings has to lock them itself.
    HRESULT GetSettings(PrinterSettingsRecord* record) override;
};

} // namespace cms
