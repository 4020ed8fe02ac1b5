/*
 * Sets the header texts and the checksum list of a package held in memory, then reads them back.
 * Each test builds its own Package, so no change reaches another test. Values go in through the
 * setters and come back through the queries or QueryHeader.
 */
#include <gtest/gtest.h>

#include <string>

#include "patchmem.h"
#include "pkgimage.h"

namespace {

// PatchPackage is only a base: a reader over a header-only package serves.
struct Package {
    PackageImage image;
    // Must stay below image: members are built in order, and the reader is given the address of
    // its bytes.
    PatchMemoryReader reader{image.bytes.data(), image.bytes.size()};
};

TEST(Package, SettersCutOverlongTextsToTheirField)
{
    Package p;
    const struct {
        void (PatchPackage::*set)(const CHAR*);
        const CHAR* (PatchPackage::*query)(CHAR*);
        std::size_t capacity;
    } fields[] = {
        {&PatchPackage::SetTargetName, &PatchPackage::QueryTargetName, 1023},
        {&PatchPackage::SetSecondName, &PatchPackage::QuerySecondName, 1023},
        {&PatchPackage::SetDescription, &PatchPackage::QueryDescription, 239},
    };
    for (const auto& f : fields) {
        (p.reader.*f.set)(std::string(5000, 'x').c_str());
        EXPECT_EQ(std::string((p.reader.*f.query)(nullptr)), std::string(f.capacity, 'x'));
        (p.reader.*f.set)("short");
        // Room for the longest text, 1023 letters and the NUL.
        CHAR buffer[1024];
        EXPECT_STREQ((p.reader.*f.query)(buffer), "short");
    }
    const PackageHeader& h = p.reader.QueryHeader();
    EXPECT_EQ(h.size, 2556u) << "neighbouring fields untouched";
    EXPECT_STREQ(h.description, "short");
}

TEST(Package, ClearEmptiesTheHeaderAndTheList)
{
    Package p;
    p.reader.SetTargetName("qn.exe");
    p.reader.AddChecksum(5);
    p.reader.AddChecksum(5); // no test for duplicates
    EXPECT_EQ(p.reader.Clear(), 1);
    EXPECT_STREQ(p.reader.QueryTargetName(nullptr), "");
    EXPECT_EQ(p.reader.QueryHeader().size, 2556u);
    // Two entries of 5 were added, so one Clear has to remove both.
    EXPECT_FALSE(p.reader.FindChecksum(5));
    EXPECT_EQ(p.reader.Clear(), 0) << "list already empty";
}

} // namespace
