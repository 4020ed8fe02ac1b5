// A path shortened in its middle to fit a width: the Progress dialog's
// Current file field shows every name whole or so. Portable: the width of a
// text comes from the caller (the field's font), the rule is here.
#ifndef SHORTPATH_H
#define SHORTPATH_H

#include <cstddef>
#include <string>

// The width of the first `length` bytes of `text`, in the caller's units.
using TextWidth = int (*)(const char* text, std::size_t length, void* context);

// `path` itself when it fits `width` (and when it is empty); otherwise its
// first folder, "..." and as many of its last parts as fit ("bin\...\x\A.DLL"),
// then "...\" and the file name alone, then "..." and as much of the path's
// end as fits: the file name stays whole whenever it fits with "...".
// Folders are separated by '\'.
std::string ShortenedPath(const std::string& path, int width, TextWidth measure, void* context);

#endif
