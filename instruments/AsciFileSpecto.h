#pragma once
// The "instrument" that reads measurements from a text file: three numbers
// L, a, b per reading, separated by blanks, tabs or line ends (LF or CR LF).
// The reading pages read such files themselves; this driver exists for the
// interface's sake and for tools.

#include "instruments/SpectroPhotometer.h"

#include <cstdio>

class CAsciFileSpecto : public CSpectroPhotometer
{
public:
    explicit CAsciFileSpecto(const InstrumentServices& services = {});
    ~CAsciFileSpecto() override;

    int Open(int port, unsigned long baud, char parity, int dataBits, int stopBits) override;
    int Calibrate() override;
    int TakeReading(long patchIndex, double* lab) override;
    virtual int OpenFile(const char* path);

    // Numbers longer than this are not numbers.
    enum { kMaxNumberLength = 64 };

private:
    bool ReadNumber(double* value);
    std::FILE* m_pFile = nullptr;
};
