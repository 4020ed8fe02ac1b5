// A package file is held against writers while a reader has it open: the
// bytes the check read are the bytes extraction reads.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "patchrdr.h"
#include "pkgimage.h"
#include "scratch.h"

namespace {

TEST(HeldPackage, CannotBeWrittenRenamedOrDeletedWhileRead)
{
    ScratchDir scratch;
    const std::string package = scratch.File("p.pkg");
    PackageImage image;
    image.StoredFile("a.txt", "content");
    WriteBytes(package, image.bytes);
    {
        PatchFileReader reader(package.c_str());
        EXPECT_EQ(reader.QuerySize(), image.bytes.size());
        // This open shares both reading and writing, so the refusal comes from the way the reader
        // holds the file and not from its own share mode.
        HANDLE writer = CreateFileA(package.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
        EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
        // Read before the next system call, which could replace the code.
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        // A handle left open after an unexpected success would itself hold the file and blur the
        // checks below.
        if (writer != INVALID_HANDLE_VALUE)
            CloseHandle(writer);
        // Renaming and deleting both need delete access, which the reader does not share.
        EXPECT_FALSE(MoveFileExA(package.c_str(), scratch.File("moved.pkg").c_str(), 0));
        EXPECT_FALSE(DeleteFileA(package.c_str()));
        // Readers are welcome.
        HANDLE other = CreateFileA(package.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                                   nullptr);
        EXPECT_NE(other, INVALID_HANDLE_VALUE);
        // Has to be closed before the final delete, since it does not share deletion either.
        if (other != INVALID_HANDLE_VALUE)
            CloseHandle(other);
    }
    EXPECT_TRUE(DeleteFileA(package.c_str())) << "released once the reader is gone";
}

} // namespace
