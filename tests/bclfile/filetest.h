// Helpers of the file-information tests.
#ifndef BCLFILE_FILETEST_H
#define BCLFILE_FILETEST_H

#include <array>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "bcltime.h"
#include "dates.h"

inline std::array<UCHAR, 8> PackedOf(const BCL_DateTime& d)
{
    std::array<UCHAR, 8> out{};
    d.QueryPacked(out.data());
    return out;
}

// A read-only file cannot be removed on Windows: tests make it writable
// again before their scratch folder goes.
inline void ClearReadOnly(const std::string& name)
{
    std::error_code ignored;
    std::filesystem::permissions(name, std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add, ignored);
}

#endif
