// The package an executable file carries as resource 100/100, read where it
// lies in the file: the portable reader of executables finds the resource
// (checking every offset against the file) and a PatchFileReader reads that
// byte range. The program's image is never read for it, so a program that
// reads its own package this way keeps only the reader's buffers in memory,
// not the package.
#ifndef PATCHEXE_H
#define PATCHEXE_H

#include <memory>
#include <string>

#include "patchrdr.h"

// The resource type and name of the package an executable carries.
constexpr ULONG PACKAGE_RESOURCE = 100;

enum class ExePackageStatus {
    Opened,
    CannotOpen,    // the file cannot be opened or read: errno in `error`
    SizeUnknown,   // the system cannot tell the file's size
    NotExecutable, // damaged headers or resource tables: `fault` says why
    NoPackage,     // the file carries no resource 100/100
    NoHeader,      // the resource holds no readable package header
    NoMemory,
};

struct ExePackage {
    ExePackageStatus status = ExePackageStatus::CannotOpen;
    int error = 0;
    std::string fault;
    // Set only when opened; it holds the file against writers while open.
    std::unique_ptr<PatchFileReader> reader;
};

// Opens the package executable file `fileName` carries. The file is held
// against writers from the moment its headers are read, so the bytes the
// reader opens are those the headers described. Raises nothing.
ExePackage OpenExePackage(const CHAR* fileName);

#endif
