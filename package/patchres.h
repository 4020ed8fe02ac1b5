// PatchResourceReader: reads the package embedded in the executable as
// resource `type`, name 100. The bytes are read in place from the module's
// resource data; nothing is copied but what each Read asks for.
#ifndef PATCHRES_H
#define PATCHRES_H

#include "patchexe.h" // PACKAGE_RESOURCE
#include "patchspan.h"

class BCL_Resource;

class PatchResourceReader : public PatchSpanReader {
public:
    // QueryOpenError gives errno when the resource object cannot be made,
    // -1 when no header can be read (also when there is no such resource).
    explicit PatchResourceReader(ULONG type);
    virtual ~PatchResourceReader();

    INT Open() override;

private:
    void ReleaseBytes() override;

    ULONG type;
    BCL_Resource* resource = nullptr;
};

#endif
