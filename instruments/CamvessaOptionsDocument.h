#pragma once
// What the Camvessa options dialog reads and writes of the printer
// document. Without wx, so the document can answer it without knowing the
// dialog.

class ICamvessaOptionsDocument
{
public:
    virtual ~ICamvessaOptionsDocument() = default;
    // The instrument's port index (0 = COM1).
    virtual int GetSpectroPort() const = 0;
    // First = averaging count ("CamvessaAveCount"), second = missed count ("CamvessaMissedCount").
    virtual void GetCamvessaCounts(int& averaging, int& missed) const = 0;
    virtual void SetCamvessaCounts(int averaging, int missed) = 0;
};
