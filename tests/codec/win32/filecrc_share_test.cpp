#include <windows.h>

#include <gtest/gtest.h>

#include "crc32.h"
#include "scratch.h"

namespace {

// Another opener that holds the file with the given access and sharing.
class HeldFile {
public:
    HeldFile(const std::string& name, DWORD access, DWORD share)
        : handle(CreateFileA(name.c_str(), access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr))
    {
    }
    ~HeldFile()
    {
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
    }
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;

    bool IsOpen() const { return handle != INVALID_HANDLE_VALUE; }

private:
    HANDLE handle;
};

class FileCrcSharing : public testing::Test {
protected:
    void SetUp() override { WriteBytes(name, {'1', '2', '3', '4', '5', '6', '7', '8', '9'}); }

    ScratchDir scratch;
    std::string name = scratch.File("shared.bin");
};

// The file is opened without denying anything, so a writer that shares
// reading and writing does not lock the checksum out.
TEST_F(FileCrcSharing, ReadsAFileAnotherProcessWrites)
{
    HeldFile writer(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
    ASSERT_TRUE(writer.IsOpen());
    ULONG result = 0;
    EXPECT_EQ(FileCrc32(name.c_str(), result), 1);
    EXPECT_EQ(result, 0xCBF43926u);
}

TEST_F(FileCrcSharing, AFileLockedAgainstReadingGivesZero)
{
    HeldFile exclusive(name, GENERIC_READ, 0);
    ASSERT_TRUE(exclusive.IsOpen());
    ULONG result = 0xDEADBEEF;
    EXPECT_EQ(FileCrc32(name.c_str(), result), 0);
    EXPECT_EQ(result, 0u);
}

} // namespace
