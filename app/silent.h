// Silent mode (/S): the wizard's steps without any window or message box,
// on the calling thread; the result is the exit code.
#ifndef SILENT_H
#define SILENT_H

#include "cmdline.h"

int RunSilentUpdate(const CommandLine& line);

#endif
