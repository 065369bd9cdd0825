/*
 * Loads a small test module by its bare file name from the program's library folder, calls a
 * function in it, and checks how wrong names and broken files are refused. The folder is static
 * state shared by the whole process, so each test sets it before the first Open and empties it at
 * the end. Failures come back as false or null, with the reason in ErrorText.
 */
#include "platform/SharedLibrary.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <fstream>

TEST(SharedLibrary, LoadsFromTheLibraryFolder)
{
    CSharedLibrary::SetProgramLibraryFolder(quarel::test::InBuildFolder(QUAREL_TEST_MODULE_DIR));
    CSharedLibrary library;
    ASSERT_TRUE(library.Open("libquarel_test_module.so")) << library.ErrorText();
    EXPECT_TRUE(library.IsOpen());
    EXPECT_EQ(library.ErrorText(), "");
    auto answer = library.Function<int (*)()>("quarel_test_module_answer");
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    // A failed lookup leaves the library open and puts the missing name in the error text, which
    // was empty until now.
    EXPECT_EQ(library.Symbol("no_such_symbol"), nullptr);
    EXPECT_NE(library.ErrorText().find("no_such_symbol"), std::string::npos) << library.ErrorText();
    library.Close();
    EXPECT_FALSE(library.IsOpen());
    EXPECT_EQ(library.Symbol("quarel_test_module_answer"), nullptr);
    CSharedLibrary::SetProgramLibraryFolder({});
}

TEST(SharedLibrary, RefusesPathsAndReportsMissingFiles)
{
    CSharedLibrary::SetProgramLibraryFolder(quarel::test::InBuildFolder(QUAREL_TEST_MODULE_DIR));
    CSharedLibrary library;
    // Only a bare file name is accepted. The first entry leads out of the folder and back to a
    // module by path, and is refused for its form, not for being absent.
    for (const char* name : {"../module/libquarel_test_module.so", "/usr/lib/x86_64-linux-gnu/libm.so.6", "", "..",
                             "."}) {
        EXPECT_FALSE(library.Open(name)) << name;
        EXPECT_NE(library.ErrorText().find("not a library file name"), std::string::npos) << library.ErrorText();
    }
    EXPECT_FALSE(library.Open("libIrisetAbsent.so"));
    EXPECT_NE(library.ErrorText().find("libIrisetAbsent.so was not found in"), std::string::npos)
        << library.ErrorText();
    // A file that is not a library: the loader's reason is kept.
    const std::string bad = (quarel::test::InBuildFolder(QUAREL_TEST_MODULE_DIR) / "libnotalibrary.so").string();
    // The file has to exist, or the error would be the "was not found" one checked above and the
    // loader would never be asked.
    std::ofstream(bad) << "not an ELF file";
    EXPECT_FALSE(library.Open("libnotalibrary.so"));
    EXPECT_NE(library.ErrorText().find("could not be loaded"), std::string::npos) << library.ErrorText();
    CSharedLibrary::SetProgramLibraryFolder({});
    // The default folders are beside the program's own.
    const auto folders = CSharedLibrary::ProgramLibraryFolders();
    ASSERT_EQ(folders.size(), 3u);
    EXPECT_EQ(folders[1].filename(), "lib");
}
