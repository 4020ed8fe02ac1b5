// PatchResourceReader: reads the package embedded in the executable as
// resource `type`, name 100. The bytes are read in place from the module's
// resource data (PatchResourceSource); nothing is copied but what each Read
// asks for.
#ifndef PATCHRES_H
#define PATCHRES_H

#include "patchexe.h" // PACKAGE_RESOURCE
#include "patchrdr.h"
#include "patchspan.h"

class BCL_Resource;

// The resource's data, found again at each Open.
class PatchResourceSource : public PatchSpanSource {
public:
    explicit PatchResourceSource(ULONG type) : type(type) {}
    ~PatchResourceSource() override;

    // ENOMEM when the resource object cannot be made; an empty source when
    // there is no such resource.
    INT Open() override;

private:
    void ReleaseBytes() override;

    ULONG type;
    BCL_Resource* resource = nullptr;
};

class PatchResourceReader : public PatchFileReader {
public:
    // QueryOpenError gives errno when the resource object cannot be made,
    // -1 when no header can be read (also when there is no such resource).
    explicit PatchResourceReader(ULONG type);
    virtual ~PatchResourceReader();
};

#endif
