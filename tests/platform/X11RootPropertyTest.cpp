// Root-window properties written and read through our own X connection,
// checked against xprop, an outside X client.

#include "platform/X11RootProperty.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

const char* const kAtom = "_QUAREL_TEST_BYTES";

// An xprop command line with its errors silenced. Built piece by piece:
// GCC 12 at -O2 misreads a chain of string concatenations as out of bounds.
std::string XpropCommand(std::initializer_list<std::string_view> args)
{
    std::string command = "xprop";
    for (std::string_view arg : args) {
        command += ' ';
        command += arg;
    }
    command += " 2>/dev/null";
    return command;
}

std::string Run(const std::string& command)
{
    std::string out;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe)
        return out;
    std::array<char, 65536> buf;
    std::size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), pipe.get())) > 0)
        out.append(buf.data(), n);
    return out;
}

// The property as xprop prints it; false when xprop shows no 8-bit data.
bool XpropBytes(std::vector<unsigned char>& bytes)
{
    bytes.clear();
    const std::string out = Run(XpropCommand({"-len", "1000000", "-root", kAtom}));
    std::string head = kAtom;
    head += "(CARDINAL) = ";
    if (out.compare(0, head.size(), head) != 0)
        return false;
    std::istringstream in(out.substr(head.size()));
    std::string item;
    while (std::getline(in, item, ','))
        bytes.push_back(static_cast<unsigned char>(std::stoi(item)));
    return true;
}

std::vector<unsigned char> Pattern(std::size_t n)
{
    std::vector<unsigned char> b(n);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = static_cast<unsigned char>((i * 7 + i / 251) & 0xFF);
    return b;
}

class RootProperty : public ::testing::Test
{
protected:
    void SetUp() override { Remove(); }
    void TearDown() override { Remove(); }
    // xprop succeeds whether or not the property is there.
    static void Remove() { EXPECT_EQ(0, std::system(XpropCommand({"-root", "-remove", kAtom}).c_str())); }
};

} // namespace

TEST_F(RootProperty, WrittenBytesAreWhatOtherClientsSeeAndReadBack)
{
    // Sizes around the 64 KiB pieces the writer sends.
    for (std::size_t size : {std::size_t(132), std::size_t(65536), std::size_t(65537), std::size_t(200000)}) {
        SCOPED_TRACE(size);
        const std::vector<unsigned char> bytes = Pattern(size);
        ASSERT_TRUE(WriteRootWindowBytes(kAtom, bytes));
        std::vector<unsigned char> seen;
        ASSERT_TRUE(XpropBytes(seen));
        EXPECT_EQ(bytes, seen);
        std::vector<unsigned char> read;
        ASSERT_TRUE(ReadRootWindowBytes(kAtom, 1u << 20, read));
        EXPECT_EQ(bytes, read);
    }
    // A shorter value replaces the longer one instead of being appended.
    const std::vector<unsigned char> shorter = Pattern(10);
    ASSERT_TRUE(WriteRootWindowBytes(kAtom, shorter));
    std::vector<unsigned char> read;
    ASSERT_TRUE(ReadRootWindowBytes(kAtom, 1u << 20, read));
    EXPECT_EQ(shorter, read);
}

TEST_F(RootProperty, ReadingRefusesWhatIsMissingTooLargeOrNotBytes)
{
    std::vector<unsigned char> read = {1, 2, 3};
    EXPECT_FALSE(ReadRootWindowBytes(kAtom, 1u << 20, read));
    EXPECT_TRUE(read.empty());
    EXPECT_FALSE(ReadRootWindowBytes("_QUAREL_NO_SUCH_ATOM_EVER", 1u << 20, read));

    // Larger than the caller takes: nothing is read.
    ASSERT_TRUE(WriteRootWindowBytes(kAtom, Pattern(4096)));
    EXPECT_FALSE(ReadRootWindowBytes(kAtom, 4092, read));
    EXPECT_TRUE(read.empty());
    EXPECT_TRUE(ReadRootWindowBytes(kAtom, 4096, read));
    EXPECT_EQ(4096u, read.size());

    // 32-bit data set by another program is not taken for bytes.
    ASSERT_EQ(0, std::system(XpropCommand({"-root", "-f", kAtom, "32c", "-set", kAtom, "7"}).c_str()));
    EXPECT_FALSE(ReadRootWindowBytes(kAtom, 1u << 20, read));
    EXPECT_TRUE(read.empty());
}

TEST(RootPropertyNoDisplay, FailsWithoutAServer)
{
    const char* old = std::getenv("DISPLAY");
    const std::string saved = old ? old : "";
    setenv("DISPLAY", ":9999", 1);
    std::vector<unsigned char> read;
    const bool readOk = ReadRootWindowBytes(kAtom, 1u << 20, read);
    const bool writeOk = WriteRootWindowBytes(kAtom, Pattern(16));
    if (old)
        setenv("DISPLAY", saved.c_str(), 1);
    else
        unsetenv("DISPLAY");
    EXPECT_FALSE(readOk);
    EXPECT_FALSE(writeOk);
}
