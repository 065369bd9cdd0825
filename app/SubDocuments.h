#pragma once
// The workflow sub-documents, with what the shell calls of them. The
// workflows fill them in; until then preference loading and saving keep
// nothing and the save questions agree.

#include "core/CropPoint.h"
#include "display/ProofViewDoc.h"
#include "engine/CmsBase.h"
#include "input/ProofScanDoc.h"

#include <atomic>
#include <vector>
#include <map>

#include <wx/string.h>

class CProofDoc;
class CSessionFile;
class wxFrame;
class wxWindow;

// Display workflow: display/ProofViewDoc.h.

// Input workflow: input/ProofScanDoc.h.

// Printer workflow.
class CProofPrintDoc
{
public:
    explicit CProofPrintDoc(CProofDoc* doc) : m_pDoc(doc) {}
    virtual ~CProofPrintDoc() = default;
    virtual bool LoadPreferences(bool firstTime);
    virtual void SavePreferences() {}
    virtual void ReleaseEngineObjects() {}
    static void FreeEngineMemory(void* block) { CmsTaskFree(block); }
    int GetIntentSelection() const { return m_nRenderingIntent >= 0 && m_nRenderingIntent <= 3 ? m_nRenderingIntent : 0; }
    int GetSelectedPrinterType() const { return m_nPrinterType; }
    int GetSpectroDevice() const;
    // The printer section of a session file; what the workflow keeps so far.
    virtual bool WritePrintData(CSessionFile& file);
    virtual bool ReadPrintData(CSessionFile& file);
    CProofDoc* m_pDoc;
    int m_nReadingsPerPatch = 1;
    BOOL m_bScrambleColor = 0;
    wxString m_editProfilePath;
    int m_nRenderingIntent = 0;
    int m_nTableValueSize = 16;
    int m_nTableSize = 33;
    int m_nPrinterType = 0;
    int m_nSpectroDevice = 8;

    // Printer channels as the option sub-pages read and write them; the
    // printer workflow fills them in (a placeholder list until then).
    struct CColorantInfo
    {
        wxString m_strName;
        double m_lab[3] = {50.0, 0.0, 0.0};
    };
    struct CPrintChannel
    {
        CColorantInfo m_info;
        std::vector<double> m_curve; // (x, y) pairs in 0..1
        int m_nHueRange = 50;
        int m_nSaturationRange = 50;
    };
    int GetChannelCount(int printerType) const;
    bool GetColorantInfo(int printerType, int channel, CColorantInfo* info) const;
    // The curve's point count and up to maxPoints (x, y) pairs, and the hue
    // and saturation ranges; FALSE for a channel without a curve.
    bool GetColorantCurve(int printerType, int channel, int* count, double* points, int maxPoints, int* hueRange,
                          int* saturationRange) const;
    bool SetColorantCurve(int printerType, int channel, int count, const double* points);
    bool SetColorantCurve(int printerType, int channel, int hueRange, int saturationRange);
    // Samples the curve through count (x, y) points at sampleCount places;
    // the (x, y) pairs are engine memory, freed with FreeEngineMemory.
    bool InterpolateCurve(int count, const double* points, int sampleCount, int* resultCount, double** result) const;
    int GetTableSize() const { return m_nTableSize; }
    std::vector<CPrintChannel> m_channels;
};

// The profile editor behind the editing workflow.
class CTweakEditor
{
public:
    virtual ~CTweakEditor() = default;
    virtual void HideToolWindows() {}
    virtual void ShowToolWindows() {}
    // The main frame is about to handle a system command (minimise, restore).
    virtual void OnMainFrameSysCommand(unsigned command) { (void)command; }
    wxFrame* m_pFrame = nullptr;
};

// Editing workflow.
class CProofTweakDoc
{
public:
    explicit CProofTweakDoc(CProofDoc* doc) : m_pDoc(doc) {}
    virtual ~CProofTweakDoc();
    virtual bool LoadPreferences(bool firstTime);
    virtual void SavePreferences() {}
    virtual bool PromptSaveOnLeave() { return true; }
    virtual bool SaveModified() { return PromptSaveOnLeave(); }
    // Counted access to the editor; see the header of this class's users.
    CTweakEditor* AcquireEditor(bool create);
    void ReleaseEditor();
    int GetEditorRefCount() const { return m_nEditorRefs.load(); }
    CProofDoc* m_pDoc;

protected:
    virtual CTweakEditor* MakeEditor() { return new CTweakEditor; }

private:
    std::atomic<int> m_nEditorRefs{0};
    CTweakEditor* m_pEditor = nullptr;
};
