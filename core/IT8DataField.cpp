/*
 * Holds one list node: a code, its text and, for data columns, the numbers or strings read for it.
 * A node owns its successor, so dropping the head frees the list. AllocateValues must come before
 * AddNumber or AddText, because with the initial capacities of 0 both drop what they are given and
 * still return true.
 */
#include "core/IT8DataField.h"

#include <algorithm>
#include <new>

namespace IT8Target {

namespace {
bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r' || c == '\n';
}
// Storage reserved up front; the rest comes as values are appended.
constexpr std::size_t InitialReserve = 4096;
} // namespace

CDataField::CDataField(int code, const char* rest, std::unique_ptr<CDataField> next)
    : m_next(std::move(next)), m_code(code)
{
    if (!rest)
        return;
    const char* p = rest;
    while (IsSpace(*p))
        ++p;
    bool quoted = false;
    while (*p == '"') {
        quoted = true;
        ++p;
    }
    // end stops at the closing quote or, if there is none, at the terminator, so an unclosed value
    // keeps the rest of the line.
    const char* end = p;
    if (quoted) {
        while (*end && *end != '"')
            ++end;
    } else if (code < 25) {
        while (*end)
            ++end;
    } else {
        while (*end && !IsSpace(*end))
            ++end;
    }
    m_text.assign(p, end);
}

CDataField::CDataField(int code, std::string name) : m_code(code), m_text(std::move(name)) {}

CDataField::~CDataField()
{
    // Unlink iteratively so a long list cannot exhaust the stack.
    std::unique_ptr<CDataField> next = std::move(m_next);
    // Each step detaches the successor before the old node is deleted, so that node's destructor
    // finds an empty link and does not recurse.
    while (next)
        next = std::move(next->m_next);
}

bool CDataField::AllocateValues(std::size_t numericCount, std::size_t textCount)
{
    FreeValues();
    try {
        m_numbers.reserve(std::min(numericCount, InitialReserve));
        m_texts.reserve(std::min(textCount, InitialReserve));
    } catch (const std::bad_alloc&) {
        FreeValues();
        return false;
    }
    // The capacities are the declared counts, not the reserved sizes: 10000 numbers reserve 4096
    // slots and still accept all 10000.
    m_numericCapacity = numericCount;
    m_textCapacity = textCount;
    return true;
}

bool CDataField::AddNumber(double value)
{
    if (m_numbers.size() >= m_numericCapacity)
        return true;
    try {
        m_numbers.push_back(value);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool CDataField::AddText(const char* text, std::size_t length)
{
    if (m_texts.size() >= m_textCapacity)
        return true;
    try {
        m_texts.emplace_back(text ? text : "", text ? length : 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

double CDataField::GetNumber(int index) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_numbers.size())
        return 0.0;
    return m_numbers[static_cast<std::size_t>(index)];
}

const char* CDataField::GetText(int index) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_texts.size())
        return nullptr;
    // The pointer refers into m_texts, so a later AddText or FreeValues can invalidate it.
    return m_texts[static_cast<std::size_t>(index)].c_str();
}

void CDataField::FreeValues()
{
    m_numbers = {};
    m_texts = {};
    m_numericCapacity = 0;
    m_textCapacity = 0;
}

} // namespace IT8Target
