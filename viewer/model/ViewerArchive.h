#pragma once
// The class library's archive format as the viewer's session files use it:
// little-endian numbers, length-prefixed texts and object records that name
// their class the first time (0xFFFF, schema, name) and by index afterwards
// (0x8000 + index; 0x7FFF and a 32-bit index from 0x7FFF up). Classes and
// objects share one running index starting at 1.
//
// Storing goes into memory or out to a sink in chunks, large blocks straight
// from the caller's memory; loading reads from bytes held in memory or pulls
// them from a source of known size, large blocks straight into the caller's
// memory. Every count and length is checked against what is left, so
// nothing is allocated from a size before it is known to fit the file. The
// first failure marks the archive failed, keeps its reason, and makes every
// later read or write fail.

#include "viewer/model/ViewerEdition.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

class CViewerArchive
{
public:
    // Takes size bytes; false when they could not be written.
    using Sink = std::function<bool(const void* data, std::size_t size)>;
    // Fills data with exactly size bytes; false when it could not.
    using Source = std::function<bool(void* data, std::size_t size)>;

    // An archive for storing into memory (Bytes, TakeBytes).
    CViewerArchive();
    // An archive for storing into sink; Flush writes out what is held back.
    explicit CViewerArchive(Sink sink);
    // An archive for loading size bytes at data (kept by the caller).
    CViewerArchive(const std::uint8_t* data, std::size_t size);
    // An archive for loading the size bytes source gives.
    CViewerArchive(Source source, std::size_t size);

    // The session form the items store and load themselves in (Qvd until
    // set): the earlier form puts each item's serial number first.
    void SetForm(ViewerSessionForm form) { m_form = form; }
    ViewerSessionForm Form() const { return m_form; }

    bool IsStoring() const { return m_storing; }
    bool IsLoading() const { return !m_storing; }
    bool Failed() const { return m_failed; }
    const std::string& Error() const { return m_error; }
    // Marks the archive failed with reason (the first reason is kept).
    bool Fail(const std::string& reason);

    const std::vector<std::uint8_t>& Bytes() const { return m_out; }
    // The stored bytes, handed over (the archive is empty afterwards).
    std::vector<std::uint8_t> TakeBytes() { return std::move(m_out); }
    std::size_t Remaining() const { return m_size - m_pos; }
    std::size_t Position() const { return m_pos; }

    // Room for size more stored bytes, so large blocks are not copied as
    // the archive grows.
    void Reserve(std::size_t size) { m_out.reserve(m_out.size() + size); }
    void WriteUInt16(std::uint16_t v);
    void WriteInt32(std::int32_t v);
    void WriteUInt32(std::uint32_t v);
    void WriteFloat(float v);
    void WriteDouble(double v);
    void WriteBytes(const void* data, std::size_t size);
    void WriteText(const std::string& text);
    // The class tag of a new object of className; counts the class (when new)
    // and the object.
    void WriteObjectClass(const std::string& className, std::uint16_t schema);
    // Storing into a sink: hands the held-back bytes over. False when the
    // archive failed.
    bool Flush();

    bool ReadUInt16(std::uint16_t& v);
    bool ReadInt32(std::int32_t& v);
    bool ReadUInt32(std::uint32_t& v);
    bool ReadFloat(float& v);
    bool ReadDouble(double& v);
    bool ReadBytes(void* data, std::size_t size);
    bool ReadText(std::string& text);
    // Reads an object's class tag and checks it names className with schema;
    // counts the class (when new) and the object.
    bool ReadObjectClass(const std::string& className, std::uint16_t schema);
    // True when size more bytes are left; fails the archive otherwise.
    bool Need(std::size_t size, const char* what);

private:
    // Copies size bytes of the input (already checked by Need) to data.
    bool Fetch(void* data, std::size_t size);

    bool m_storing;
    ViewerSessionForm m_form = ViewerSessionForm::Qvd;
    bool m_failed = false;
    std::string m_error;
    std::vector<std::uint8_t> m_out;
    Sink m_sink;
    const std::uint8_t* m_in = nullptr;
    Source m_source;
    std::vector<std::uint8_t> m_buffer; // read ahead from the source
    std::size_t m_bufferPos = 0;
    std::size_t m_pulled = 0;           // bytes taken from the source
    std::size_t m_size = 0;
    std::size_t m_pos = 0;
    std::uint32_t m_mapCount = 1;
    std::map<std::string, std::uint32_t> m_storedClasses;
    std::map<std::uint32_t, std::pair<std::string, std::uint16_t>> m_loadedClasses;
};
