#include "testlinks_win32.h"
