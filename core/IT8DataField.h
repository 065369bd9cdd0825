#pragma once
// One node of the reference reader's singly linked lists: a header field, a
// custom keyword or a data-format column with the values read for it.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace IT8Target {

class CDataField
{
public:
    // rest: the line behind the keyword. Leading white space and double
    // quotes are skipped; a quoted value runs to the next quote; otherwise a
    // header field (code below 25) keeps the rest of the line and any other
    // node the word up to the next white space.
    CDataField(int code, const char* rest, std::unique_ptr<CDataField> next);
    // A node whose text is name exactly (data-format columns).
    CDataField(int code, std::string name);
    CDataField(const CDataField&) = delete;
    CDataField& operator=(const CDataField&) = delete;
    ~CDataField();

    int GetCode() const { return m_code; }
    // Null for an empty text.
    const char* GetText() const { return m_text.empty() ? nullptr : m_text.c_str(); }
    CDataField* GetNext() const { return m_next.get(); }
    std::unique_ptr<CDataField>& NextLink() { return m_next; }

    // Room for numericCount numbers and textCount texts; storage grows as
    // values arrive, so a declared count alone never makes a big block.
    bool AllocateValues(std::size_t numericCount, std::size_t textCount);
    bool HasValues() const { return m_numericCapacity > 0 || m_textCapacity > 0; }
    bool HasNumbers() const { return m_numericCapacity > 0; }
    bool HasTexts() const { return m_textCapacity > 0; }
    // Values beyond the capacity are dropped. False only when memory fails.
    bool AddNumber(double value);
    bool AddText(const char* text, std::size_t length);
    int GetNumberCount() const { return static_cast<int>(m_numbers.size()); }
    int GetTextCount() const { return static_cast<int>(m_texts.size()); }
    // 0 / null for an index that holds no value.
    double GetNumber(int index) const;
    const char* GetText(int index) const;
    void FreeValues();

private:
    std::unique_ptr<CDataField> m_next;
    int m_code;
    std::string m_text;
    std::size_t m_numericCapacity = 0;
    std::vector<double> m_numbers;
    std::size_t m_textCapacity = 0;
    std::vector<std::string> m_texts;
};

} // namespace IT8Target
