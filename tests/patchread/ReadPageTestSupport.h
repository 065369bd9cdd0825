#pragma once
// The reading page on the test's X server: a grid chart of any shape and the
// colour reading page laid out over it.

#include "core/ColorValue.h"
#include "engine/CmsPrinterTypes.h"
#include "engine/CmsTypes.h"
#include "instruments/PatchChart.h"
#include "printer/reading/ColorReadPatchesDlg.h"
#include "printer/ProofPrintDoc.h"
#include "tests/support/ShellEnv.h"
#include "tests/support/GuiTest.h"
#include "tests/support/Ticker.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace readtest {

// count patches, perRow to a row, rowsPerPage rows to a printed page.
class CGridChart : public IPatchChart
{
public:
    CGridChart(int count, int perRow, int rowsPerPage, double patchW = 10, double patchH = 8)
        : m_count(count), m_perRow(perRow), m_rowsPerPage(rowsPerPage), m_w(patchW), m_h(patchH)
    {
    }
    int Rows() const { return (m_count + m_perRow - 1) / m_perRow; }
    int GetPageCount() const override { return (Rows() + m_rowsPerPage - 1) / m_rowsPerPage; }
    int GetRowsOfPage(int page) const override
    {
        if (page < 0)
            return m_rowsPerPage;
        return std::clamp(Rows() - page * m_rowsPerPage, 0, m_rowsPerPage);
    }
    int GetPatchesPerRow(int /*page*/) const override { return m_perRow; }
    int GetPatchesOfPage(int page, int /*flag*/) const override
    {
        return std::clamp(m_count - page * m_rowsPerPage * m_perRow, 0, m_rowsPerPage * m_perRow);
    }
    long GetPatchCount(int /*flag*/) const override { return m_count; }
    void GetPatchSize(double& first, double& second) const override
    {
        first = m_w;
        second = m_h;
    }
    void GetPatchSpacing(double& x, double& y) const override { x = y = 0; }
    void GetGridOrigin(double& x, double& y) const override { x = y = 10; }
    void GetPageSize(double& width, double& height) const override
    {
        width = 215.9;
        height = 279.4;
    }
    int GetPageOfPatch(long index) const override
    {
        return index < 0 || index >= m_count ? -1 : static_cast<int>(index / (m_perRow * m_rowsPerPage));
    }
    long GetChartPatch(int page, int column, int row) const override
    {
        const long index = (static_cast<long>(page) * m_rowsPerPage + column) * m_perRow + row;
        return index < m_count ? index : -1;
    }

private:
    int m_count, m_perRow, m_rowsPerPage;
    double m_w, m_h;
};

// What the document knows of the printed target: its patch count.
class CDocPatchCount : public IPrintTargetChart
{
public:
    explicit CDocPatchCount(int count) : m_count(count) {}
    int GetPatchCount(bool) const override { return m_count; }

private:
    int m_count;
};

// A new CMYK profile, unscrambled targets, read with the instrument id.
inline void NewCmykProfile(CProofPrintDoc* print, int device)
{
    print->SetProfileAction(kActionNewProfile);
    print->SetPrinterType(PT_CMYKPrinter);
    print->m_bScrambleColor = 0;
    print->m_nSpectroDevice = device;
}

// CMYK patches: a ramp through the four inks.
inline std::vector<ColorValue> MakeCmykPatches(int count)
{
    std::vector<ColorValue> patches(static_cast<std::size_t>(count));
    for (int p = 0; p < count; ++p) {
        patches[p] = ColorValue{};
        patches[p].kind = ColorKind::Cmyk16;
        ColorValueSet16(patches[p], p % 4, static_cast<std::uint16_t>((p * 2731) % 65536));
    }
    return patches;
}

// count readings, every one valid and most of them different.
inline std::vector<double> Readings(int count, double l = 50)
{
    std::vector<double> v;
    for (int i = 0; i < count; ++i)
        v.insert(v.end(), {l + i % 40, -20.0 + i % 30, 10.0 - i % 25});
    return v;
}

// The colour reading page over a chart the test owns instead of the
// document's colour target; the patch list is the document's.
class CTestReadPage : public CColorReadPatchesDlg
{
public:
    CTestReadPage(CProofPrintDoc* print, const IPatchChart* chart, const std::vector<ColorValue>& patches)
        : CColorReadPatchesDlg(print, "CTestReadPage"), m_chart(chart)
    {
        ColorValue* list = CProofPrintDocCore::AllocPatches(static_cast<int>(patches.size()));
        if (list)
            std::copy(patches.begin(), patches.end(), list);
        print->SetColorPatches(list ? static_cast<int>(patches.size()) : 0, CmsSignature::CMYK, list);
    }
    // Pages over made-up charts measure nothing: no instrument is there.
    void StartMeasuring(int deviceId, int forceCalibration) override
    {
        if (m_measures)
            CReadPatchesDlg::StartMeasuring(deviceId, forceCalibration);
    }
    bool m_measures = false;

    // What tests look at.
    using CReadPatchesDlg::m_cellsAcross;
    using CReadPatchesDlg::m_cellsDown;
    using CReadPatchesDlg::m_firstPatch;
    using CReadPatchesDlg::m_readStrips;
    using CReadPatchesDlg::m_pageBitmap;
    using CReadPatchesDlg::m_patchWaitMs;

protected:
    IPatchChart* BuildChart(CProofPrintDoc&) override { return const_cast<IPatchChart*>(m_chart); }

private:
    const IPatchChart* m_chart;
};

// Writes a measured-patch file of readings (3 doubles each) at path and
// imports it through a page's Import button and the open dialog.
inline bool ImportReadingsFile(wxWindow* importButton, const std::filesystem::path& path,
                               const std::vector<double>& values)
{
    {
        std::ofstream out(path);
        for (std::size_t i = 0; i + 2 < values.size(); i += 3)
            out << values[i] << ' ' << values[i + 1] << ' ' << values[i + 2] << '\n';
    }
    shelltest::ChooseInDialog(path);
    const bool clicked = quarel::test::PointerClick(importButton);
    quarel::test::PumpEvents();
    CFilterFileDlg::SetWindowHook(nullptr);
    return clicked;
}

// The user answers the next message of the page's instrument (the prompt
// window a reading thread asks through) with the button by pointer, once it
// shows; its text (unwrapped) is kept and, with a name, a screenshot saved.
class CPromptAnswer
{
public:
    // before runs once the window shows, before the button is pressed.
    explicit CPromptAnswer(wxWindowID button, std::string screenshot = {}, std::function<void()> before = {})
        : m_before(std::move(before)), m_ticker([this, button, screenshot] { return Answer(button, screenshot); })
    {
    }
    bool Done() const { return m_ticker.Done(); }
    const std::string& Text() const { return m_text; }

private:
    bool Answer(wxWindowID button, const std::string& screenshot)
    {
        for (wxWindow* w : wxTopLevelWindows) {
            auto* dialog = dynamic_cast<wxDialog*>(w);
            if (!dialog || dialog->GetName() != "CPromptMessageDlg" || !dialog->IsModal() ||
                !dialog->IsShownOnScreen())
                continue;
            quarel::test::PumpEvents();
            if (wxWindow* text = quarel::test::FindByName(dialog, "PromptText"))
                m_text = Unwrapped(text->GetLabel().utf8_string());
            if (!screenshot.empty())
                quarel::test::SaveWindowPng(dialog, screenshot);
            if (m_before)
                m_before();
            wxWindow* pressed = dialog->FindWindow(button);
            if (!pressed || !quarel::test::PointerClick(pressed)) {
                ADD_FAILURE() << "no button " << button << " to press on \"" << m_text << "\"";
                dialog->EndModal(wxID_CANCEL);
            }
            return true;
        }
        return false;
    }

    // The text as given: the line breaks the window's wrapping put in
    // become blanks again, paragraph breaks stay.
    static std::string Unwrapped(const std::string& shown)
    {
        std::string text;
        for (std::size_t i = 0; i < shown.size(); ++i) {
            const bool lone = shown[i] == '\n' && (i == 0 || shown[i - 1] != '\n') &&
                              (i + 1 >= shown.size() || shown[i + 1] != '\n');
            text += lone ? ' ' : shown[i];
        }
        return text;
    }

    std::string m_text;
    std::function<void()> m_before;
    quarel::test::CTicker m_ticker;
};

} // namespace readtest
