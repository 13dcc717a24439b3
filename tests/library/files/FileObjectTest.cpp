/*
 * Runs the library's file objects against real files in a temporary folder and checks three things
 * together: the result code, the byte count, and what is left on disk. A file object is given a
 * path first and then opens by need, so Size, Read and Write work without an explicit open and
 * leave a handle behind. That handle shapes later calls and shuts out other writers until Close,
 * which is why tests close the object before they look at the file from outside. The direct
 * Windows calls set up states the object has to cope with, such as a read-only file or one held by
 * somebody else.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "library/files/FileObject.h"
#include "tests/library/files/TempFolder.h"

namespace {

// Each test gets a fresh fixture and with it its own folder, so file names can repeat between
// tests.
class FileObjectTest : public ::testing::Test {
protected:
    TempFolder folder;
};

// Reads from the start of the file and cuts the string to the count reported, so a short read
// gives a short string. It asserts nothing; the caller has to check result.
std::string ReadWhole(clFile& file, uint32_t length, int32_t* result) {
    std::string bytes(length, '\0');
    uint32_t read = 0;
    *result = file.Read(0, &bytes[0], length, &read);
    bytes.resize(read);
    return bytes;
}

} // namespace

TEST_F(FileObjectTest, WithoutANameEverythingIsRefused) {
    clWinFile file;
    // A null path is accepted; it is the later calls that refuse to work without a name.
    ASSERT_TRUE(file.SetPath(nullptr));
    char byte = 0;
    // Starts at a value other than 0, so that the refused call is seen to reset it.
    uint32_t count = 7;
    EXPECT_EQ(file.OpenRead(), FILE_NO_NAME);
    EXPECT_EQ(file.OpenReadWrite(), FILE_NO_NAME);
    EXPECT_EQ(file.CreateEmpty(), FILE_NO_NAME);
    EXPECT_EQ(file.Write("x", 1, &count), FILE_NO_NAME);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(file.Read(0, &byte, 1, &count), FILE_NO_NAME);
    EXPECT_EQ(file.Delete(), FILE_NO_NAME);
    EXPECT_FALSE(file.Exists());
    EXPECT_EQ(file.Size(), 0u);
    // These two report a missing name as a failed write and not as FILE_NO_NAME.
    EXPECT_EQ(file.SetAttributes(FILE_ATTRIBUTE_NORMAL), FILE_WRITE_FAILED);
    EXPECT_EQ(file.Rename(folder.PathOf("x").c_str()), FILE_WRITE_FAILED);
}

// The base class refuses each operation, even with a valid path to an existing file, and must
// leave that file as it was.
TEST_F(FileObjectTest, BaseFileSupportsNothing) {
    std::string path = folder.Write("base.txt", "abc");
    clFile file;
    ASSERT_TRUE(file.SetPath(path.c_str()));
    char byte = 0;
    uint32_t count = 7;
    EXPECT_EQ(file.OpenRead(), FILE_NOT_SUPPORTED);
    EXPECT_EQ(file.OpenReadWrite(), FILE_NOT_SUPPORTED);
    EXPECT_EQ(file.CreateEmpty(), FILE_NOT_SUPPORTED);
    EXPECT_EQ(file.Write("x", 1, &count), FILE_NOT_SUPPORTED);
    EXPECT_EQ(file.Rename("other"), FILE_NOT_SUPPORTED);
    EXPECT_EQ(file.SetAttributes(0), FILE_NOT_SUPPORTED);
    EXPECT_EQ(file.MakeHiddenSystemReadOnly(), FILE_NOT_SUPPORTED);
    EXPECT_EQ(file.Read(0, &byte, 1, &count), FILE_NOT_SUPPORTED);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(file.Delete(), FILE_NOT_SUPPORTED);
    EXPECT_FALSE(file.Exists());
    EXPECT_EQ(file.Size(), 0u);
    EXPECT_EQ(folder.ReadAll("base.txt"), "abc");
}

TEST_F(FileObjectTest, SizeThenReadOnOneHandle) {
    std::string path = folder.Write("five.txt", "abcde");
    clWinFile file;
    ASSERT_TRUE(file.SetPath(path.c_str()));
    EXPECT_TRUE(file.Exists());
    EXPECT_EQ(file.Size(), 5u);
    // The file is open for reading now: others may read, not write.
    HANDLE writer = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
    // Reached only if the expectation above failed; the stray handle would otherwise disturb the
    // rest of the test.
    if (writer != INVALID_HANDLE_VALUE)
        CloseHandle(writer);

    int32_t result = -1;
    EXPECT_EQ(ReadWhole(file, 5, &result), "abcde");
    EXPECT_EQ(result, FILE_OK);

    char tail[8] = {};
    uint32_t read = 99;
    // Eight bytes are asked for at offset 2 of a five-byte file, so three come back, and that is
    // success. The array was zeroed, which ends the string after them.
    EXPECT_EQ(file.ReadAt(2, tail, sizeof tail, &read), FILE_OK);
    EXPECT_EQ(read, 3u);
    EXPECT_STREQ(tail, "cde");
    EXPECT_EQ(file.ReadAt(100, tail, sizeof tail, &read), FILE_OK); // past the end
    EXPECT_EQ(read, 0u);
    // The count is optional.
    EXPECT_EQ(file.ReadAt(1, tail, 1, nullptr), FILE_OK);
    // Unlike a position past the end, which reads nothing and succeeds, an offset that cannot be
    // used is an error.
    EXPECT_EQ(file.ReadAt(UINT64_MAX, tail, 1, &read), FILE_READ_FAILED);

    file.Close();
    EXPECT_EQ(file.ReadAt(0, nullptr, 4, &read), FILE_READ_FAILED);
}

TEST_F(FileObjectTest, MissingFile) {
    clWinFile file;
    ASSERT_TRUE(file.SetPath(folder.PathOf("missing.txt").c_str()));
    char byte = 0;
    uint32_t read = 9;
    EXPECT_FALSE(file.Exists());
    EXPECT_EQ(file.Size(), 0u);
    EXPECT_EQ(file.Read(0, &byte, 1, &read), FILE_OPEN_FAILED);
    EXPECT_EQ(read, 0u);
    // The file is not there afterwards, which is all Delete promises, so a missing file is no
    // failure.
    EXPECT_EQ(file.Delete(), FILE_OK);
    EXPECT_EQ(file.MakeHiddenSystemReadOnly(), FILE_WRITE_FAILED);
    // Opening for read and write does not create the file; CreateEmpty does, but it makes no
    // folders, as the next case shows.
    EXPECT_EQ(file.OpenReadWrite(), FILE_OPEN_FAILED);

    clWinFile inMissingFolder;
    inMissingFolder.SetPath(folder.PathOf("no such folder\\x.txt").c_str());
    EXPECT_EQ(inMissingFolder.CreateEmpty(), FILE_OPEN_FAILED);
}

TEST_F(FileObjectTest, FileThatDisappearsBetweenCalls) {
    std::string path = folder.Write("gone.txt", "12345678");
    clWinFile file;
    ASSERT_TRUE(file.SetPath(path.c_str()));
    ASSERT_EQ(file.Size(), 8u);
    // Needed before the delete: while a handle is open, Windows refuses to delete the file or puts
    // it off until the handle closes.
    file.Close();
    ASSERT_TRUE(DeleteFileA(path.c_str()));

    char bytes[8];
    uint32_t read = 9;
    EXPECT_EQ(file.Read(0, bytes, 8, &read), FILE_OPEN_FAILED);
    EXPECT_EQ(read, 0u);
    EXPECT_FALSE(file.Exists()); // forgets the size it knew
    EXPECT_EQ(file.Size(), 0u);
}

TEST_F(FileObjectTest, CreateEmptyAndAppendingWrites) {
    // Longer than what is written later, so that old bytes left behind by CreateEmpty would show
    // at the end.
    std::string path = folder.Write("out.txt", "old content that is longer");
    clWinFile file;
    ASSERT_TRUE(file.SetPath(path.c_str()));
    ASSERT_EQ(file.CreateEmpty(), FILE_OK);
    uint32_t written = 0;
    EXPECT_EQ(file.Write("one ", 4, &written), FILE_OK);
    EXPECT_EQ(written, 4u);
    // Goes on where the first write stopped, on the same handle; written holds the count of one
    // call, not the sum.
    EXPECT_EQ(file.Write("two", 3, &written), FILE_OK);
    file.Close();
    EXPECT_EQ(folder.ReadAll("out.txt"), "one two");

    // A write after reading starts the file anew.
    EXPECT_EQ(file.OpenRead(), FILE_OK);
    EXPECT_EQ(file.Write("new", 3, &written), FILE_OK);
    file.Close();
    EXPECT_EQ(folder.ReadAll("out.txt"), "new");

    EXPECT_EQ(file.OpenReadWrite(), FILE_OK);
    char byte = 0;
    uint32_t read = 0;
    EXPECT_EQ(file.Read(0, &byte, 1, &read), FILE_OK); // same handle
    EXPECT_EQ(byte, 'n');
}

TEST_F(FileObjectTest, DeleteClearsReadOnlyFirst) {
    std::string path = folder.Write("ro.txt", "x");
    // Windows does not delete a file with this attribute, so Delete has to clear it first.
    ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY));
    clWinFile file;
    ASSERT_TRUE(file.SetPath(path.c_str()));
    EXPECT_EQ(file.Delete(), FILE_OK);
    EXPECT_EQ(GetFileAttributesA(path.c_str()), INVALID_FILE_ATTRIBUTES);

    std::string hidden = folder.Write("hs.txt", "y");
    // The same object is pointed at a second file after its first one was deleted.
    ASSERT_TRUE(file.SetPath(hidden.c_str()));
    EXPECT_EQ(file.MakeHiddenSystemReadOnly(), FILE_OK);
    EXPECT_TRUE(GetFileAttributesA(hidden.c_str()) & FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(file.Delete(), FILE_OK);
    EXPECT_FALSE(file.Exists());
}

TEST_F(FileObjectTest, DeleteOfAFileInUseFails) {
    std::string path = folder.Write("busy.txt", "x");
    // Shares reading only, so neither a delete nor an open for writing can succeed while it lasts.
    HANDLE other = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               0, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    clWinFile file;
    ASSERT_TRUE(file.SetPath(path.c_str()));
    EXPECT_EQ(file.Delete(), FILE_WRITE_FAILED);
    // The refused open must not have emptied the file; its content is checked after the other
    // handle is closed.
    EXPECT_EQ(file.CreateEmpty(), FILE_OPEN_FAILED);
    CloseHandle(other);
    EXPECT_EQ(folder.ReadAll("busy.txt"), "x");
}

TEST_F(FileObjectTest, ReadThatWindowsRefusesFails) {
    // ReadFile into memory it may not write.
    std::string path = folder.Write("refused.txt", "0123456789");
    // ReadFile reports an error for a buffer it cannot write to instead of faulting, which makes a
    // failed read easy to cause. The file holds 10 bytes, so there is something to copy.
    void* page = VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_READONLY);
    ASSERT_NE(page, nullptr);
    clWinFile file;
    ASSERT_TRUE(file.SetPath(path.c_str()));
    uint32_t read = 9;
    EXPECT_EQ(file.Read(0, page, 10, &read), FILE_READ_FAILED);
    EXPECT_EQ(read, 0u);
    VirtualFree(page, 0, MEM_RELEASE);
}

TEST_F(FileObjectTest, Rename) {
    std::string path = folder.Write("before.txt", "data");
    folder.Write("taken.txt", "other");
    clWinFile file;
    ASSERT_TRUE(file.SetPath(path.c_str()));
    // An existing target is not replaced. The object keeps its old path, from which the next
    // rename starts.
    EXPECT_EQ(file.Rename(folder.PathOf("taken.txt").c_str()), FILE_WRITE_FAILED);
    std::string after = folder.PathOf("after.txt");
    EXPECT_EQ(file.Rename(after.c_str()), FILE_OK);
    EXPECT_EQ(std::string(file.Path()), after);
    EXPECT_EQ(folder.ReadAll("before.txt"), "<missing>");
    // The object now works on the new name; "data" has four bytes.
    EXPECT_EQ(file.Size(), 4u);
}

TEST_F(FileObjectTest, ItsOwnPathGivenBackIsKept) {
    const std::string path = folder.Write("own.txt", "data");
    clWinFile file;
    ASSERT_TRUE(file.SetPath(path.c_str()));
    // The argument is the object's own stored text, so SetPath must not release or overwrite that
    // text before it has taken the new path from it. Rename gets the same treatment below, where
    // source and target are one file.
    ASSERT_TRUE(file.SetPath(file.Path()));
    EXPECT_EQ(std::string(file.Path()), path);
    EXPECT_EQ(file.Rename(file.Path()), FILE_OK);
    EXPECT_EQ(std::string(file.Path()), path);
    EXPECT_EQ(file.Size(), 4u);
}
