/*
 * Checks a file handle wrapper, a format base class and the byte-swap helpers through their return
 * codes and output arguments. The handle tests go from closed to open and back: 0 means success,
 * 14 a handle that is not open, 10 a path that could not be opened or stored, and 9 a refused
 * seek. Descriptor 0 marks the closed state. The file position carries over from step to step, so
 * the order of the calls matters.
 */
#include "input/imageformats/ByteSwap.h"
#include "input/imageformats/ConFileFormat.h"
#include "input/imageformats/FileHandle.h"
#include "tests/input/imageformats/TiffTestFiles.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <cstring>
#include <string>

namespace {

TEST(FileHandle, EveryOperationOnAClosedHandleAnswersNotOpen)
{
    FileHandle f;
    char byte = 0;
    std::int64_t pos = 0;
    EXPECT_EQ(f.GetDescriptor(), 0);
    EXPECT_EQ(f.Close(), 14);
    EXPECT_EQ(f.Read(1, &byte), 14);
    // Even an empty read answers 14 here, while the same call on an open handle answers 0, so the
    // open check must come before any shortcut for zero bytes.
    EXPECT_EQ(f.Read(0, &byte), 14);
    EXPECT_EQ(f.Write(1, &byte), 14);
    EXPECT_EQ(f.Seek(FileHandle::kFromStart, 0), 14);
    EXPECT_EQ(f.SeekTo(0), 14);
    EXPECT_EQ(f.Tell(&pos), 14);
    EXPECT_EQ(f.GetLength(&pos), 14);
}

TEST(FileHandle, WritesReadsSeeksAndMeasures)
{
    const auto path = (TestDir() / "handle.bin").string();
    FileHandle f;
    ASSERT_EQ(f.OpenPath(path.c_str(), O_RDWR | O_CREAT | O_TRUNC), 0);
    EXPECT_GT(f.GetDescriptor(), 0);
    char stored[256];
    f.GetPath(stored);
    EXPECT_EQ(path, stored);
    EXPECT_EQ(f.Write(10, "0123456789"), 0);
    EXPECT_EQ(f.Write(0, nullptr), 0);
    std::int64_t len = 0, pos = 0;
    EXPECT_EQ(f.GetLength(&len), 0);
    EXPECT_EQ(len, 10);
    // Ten bytes less four leaves the position at 6, which is why the eight-byte read further down
    // can deliver only "6789".
    EXPECT_EQ(f.Seek(FileHandle::kFromEnd, -4), 0);
    EXPECT_EQ(f.Tell(&pos), 0);
    EXPECT_EQ(pos, 6);
    EXPECT_EQ(f.Read(0, nullptr), 0); // no bytes, position unchanged
    EXPECT_EQ(f.Tell(&pos), 0);
    EXPECT_EQ(pos, 6);
    char buf[8] = {};
    EXPECT_EQ(f.Read(8, buf), 0); // short read at the end still answers 0
    EXPECT_EQ(std::string(buf, 4), "6789");
    EXPECT_EQ(f.SeekTo(1), 0);
    EXPECT_EQ(f.Read(2, buf), 0);
    EXPECT_EQ(std::string(buf, 2), "12");
    // A target before the start of the file is refused with 9, and the handle stays open, as the
    // successful Close after it shows.
    EXPECT_EQ(f.Seek(FileHandle::kFromStart, -5), 9);
    EXPECT_EQ(f.Close(), 0);
    EXPECT_EQ(f.Close(), 14);
    EXPECT_TRUE(FileHandle::Exists(path.c_str()));
}

TEST(FileHandle, FailedOpensLeaveTheHandleAlone)
{
    FileHandle f;
    EXPECT_EQ(f.OpenPath((TestDir() / "missing.bin").c_str(), O_RDWR), 10);
    EXPECT_EQ(f.GetDescriptor(), 0);
    EXPECT_FALSE(FileHandle::Exists((TestDir() / "missing.bin").c_str()));
    // O_CREAT rules out an absent file as the cause of the second 10, so the length of the path
    // must be what fails. A short path is still accepted afterwards.
    const std::string longPath(300, 'a');
    EXPECT_EQ(f.SetPath(longPath.c_str()), 10);
    EXPECT_EQ(f.OpenPath(longPath.c_str(), O_RDWR | O_CREAT), 10);
    EXPECT_EQ(f.SetPath("short"), 0);
}

TEST(ConFileFormat, BaseAnswersNotSupportedAndKeepsItsFields)
{
    ConFileFormat fmt;
    std::int16_t end = 0;
    char buffer[4];
    EXPECT_EQ(fmt.ReadHeader(), 1);
    EXPECT_EQ(fmt.BeginRead(buffer, 4), 1);
    EXPECT_EQ(fmt.ReadNext(&end), 1);
    EXPECT_EQ(fmt.WriteHeader(), 1);
    EXPECT_EQ(fmt.BeginWrite(buffer, 4), 1);
    EXPECT_EQ(fmt.WriteNext(&end), 1);
    EXPECT_EQ(fmt.GetStripsAtBufferStart(), 0);
    fmt.SetChunkBuffer(1);
    EXPECT_EQ(fmt.IsChunkBuffer(), 1);
    fmt.SetIoBuffer(buffer);
    fmt.SetIoBufferSize(4);
    fmt.SetReadOffset(1234);
    EXPECT_EQ(fmt.GetIoBuffer(), buffer);
    EXPECT_EQ(fmt.GetIoBufferSize(), 4u);
    EXPECT_EQ(fmt.GetReadOffset(), 1234);
}

TEST(ByteSwap, ReversesEachValueOnThisHost)
{
    ASSERT_FALSE(IsBigEndianHost());
    std::uint8_t b16[4] = {1, 2, 3, 4};
    std::uint16_t v16[2];
    std::memcpy(v16, b16, 4);
    SwapBytes16(v16, 2);
    std::memcpy(b16, v16, 4);
    // Each 16-bit value is reversed on its own: 1, 2, 3, 4 becomes 2, 1, 4, 3, not 4, 3, 2, 1.
    EXPECT_EQ(b16[0], 2);
    EXPECT_EQ(b16[3], 3);

    std::uint8_t b32[4] = {1, 2, 3, 4};
    std::uint32_t v32;
    std::memcpy(&v32, b32, 4);
    SwapBytes32(&v32, 1);
    std::memcpy(b32, &v32, 4);
    const std::uint8_t want32[4] = {4, 3, 2, 1};
    EXPECT_EQ(std::memcmp(b32, want32, 4), 0);

    std::uint8_t b64[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    std::uint64_t v64;
    std::memcpy(&v64, b64, 8);
    SwapBytes64(&v64, 1);
    std::memcpy(b64, &v64, 8);
    const std::uint8_t want64[8] = {8, 7, 6, 5, 4, 3, 2, 1};
    EXPECT_EQ(std::memcmp(b64, want64, 8), 0);
}

} // namespace
