#include "testlinks_posix.h"
