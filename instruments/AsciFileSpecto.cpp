/*
 * Hands out Lab readings from a text file in place of a device. OpenFile must succeed first; each
 * TakeReading then takes the next three numbers through ReadNumber, so readings come in file order
 * whatever patch index is asked for.
 */
#include "instruments/AsciFileSpecto.h"

#include <charconv>
#include <cmath>
#include <string>

CAsciFileSpecto::CAsciFileSpecto(const InstrumentServices& services) : CSpectroPhotometer(services)
{
}

CAsciFileSpecto::~CAsciFileSpecto()
{
    if (m_pFile)
        std::fclose(m_pFile);
}

int CAsciFileSpecto::Open(int, unsigned long, char, int, int)
{
    return 0;
}

int CAsciFileSpecto::Calibrate()
{
    return 1;
}

int CAsciFileSpecto::OpenFile(const char* path)
{
    // The old file goes first, so after a failed open or an empty path there is no file and
    // TakeReading returns 0.
    if (m_pFile) {
        std::fclose(m_pFile);
        m_pFile = nullptr;
    }
    if (!path || !*path)
        return 0;
    m_pFile = std::fopen(path, "r");
    if (!m_pFile) {
        SetError(0, std::string("cannot open ") + path);
        return 0;
    }
    return 1;
}

bool CAsciFileSpecto::ReadNumber(double* value)
{
    int c;
    do
        c = std::fgetc(m_pFile);
    while (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v');
    if (c == EOF)
        return false;
    char token[kMaxNumberLength + 1];
    std::size_t n = 0;
    while (c != EOF && c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '\f' && c != '\v') {
        if (n == kMaxNumberLength)
            return false; // no number is that long
        token[n++] = static_cast<char>(c);
        c = std::fgetc(m_pFile);
    }
    token[n] = 0;
    const char* p = token;
    // std::from_chars accepts no leading plus. It also ignores the locale, so the decimal sign is
    // always a point.
    if (*p == '+')
        ++p;
    double v = 0;
    auto [end, ec] = std::from_chars(p, token + n, v, std::chars_format::general);
    // The whole token must be a number: "12.5x" fails, and so do "inf" and "nan".
    if (ec != std::errc() || end != token + n || !std::isfinite(v))
        return false;
    *value = v;
    return true;
}

int CAsciFileSpecto::TakeReading(long, double* lab)
{
    if (!m_pFile || !lab)
        return 0;
    // Collected apart, so a reading that breaks off leaves lab untouched.
    double values[3];
    for (double& v : values)
        if (!ReadNumber(&v)) {
            SetError(0, "the file holds no further reading of three numbers");
            return 0;
        }
    for (int i = 0; i < 3; ++i)
        lab[i] = values[i];
    return 1;
}
