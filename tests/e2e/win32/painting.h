// The main window's painting as a screenshot shows it: where a colour lies,
// and the gradient behind the texts.
#ifndef E2E_PAINTING_H
#define E2E_PAINTING_H

#include <windows.h>

#include "capture.h"

// The smallest rectangle holding every pixel of `colour` in `area`
// (screen coordinates); empty when there is none.
RECT BoundsOf(const Screenshot& shot, const RECT& area, Pixel colour);

// The client area of `window` in screen coordinates.
RECT ClientOnScreen(HWND window);

// The gradient of a client area of `width` by `height` at `origin`: the cell
// in row r and column c is blue 8 * (33 - max(r, c)), at most 255. Checks
// cells clear of the texts and of the dialog, at 96 and 144 DPI.
void ExpectGradient(const Screenshot& shot, POINT origin, int width, int height);

#endif
