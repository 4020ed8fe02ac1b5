// The updaters the scenarios run besides the sample one: one with a large
// package (so that the Progress dialog is really seen), and damaged ones.
#ifndef E2E_PACKAGES_H
#define E2E_PACKAGES_H

#include <cstdint>
#include <string>
#include <vector>

#include "product.h"

struct StampedUpdate {
    std::string exe;                // the updater carrying the package
    std::string source;             // the folder the package was built from
    std::vector<std::string> names; // its entries, in package order
};

// A package of the sample's main file and four large files (with
// read-only and hidden ones among them), built and stamped once per run.
const StampedUpdate& LargeUpdate();

// The product folder a package built from `update` leaves: every entry as
// in `update`, every other file as it was.
FolderState UpdatedState(const FolderState& installed, const StampedUpdate& update);

// The sample package as built with the updater.
std::vector<std::uint8_t> SamplePackageBytes();

#endif
