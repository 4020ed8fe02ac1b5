// The tables of an LzwWorkArea, on the heap.
#include <new>

#include "lzwtables.h"

// `new Tables`, not `new Tables()`: every call clears or overwrites what it
// reads first, so nothing needs the megabyte cleared here.
LzwWorkArea::LzwWorkArea() : t(new Tables) {}

LzwWorkArea::~LzwWorkArea()
{
    delete t;
}

std::unique_ptr<LzwWorkArea> LzwWorkArea::TryCreate()
{
    Tables* tables = new (std::nothrow) Tables;
    if (!tables)
        return nullptr;
    std::unique_ptr<LzwWorkArea> area(new (std::nothrow) LzwWorkArea(tables));
    if (!area)
        delete tables;
    return area;
}
