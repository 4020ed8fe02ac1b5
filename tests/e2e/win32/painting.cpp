/*
 * Finds colours and checks the gradient in a screenshot, all in screen coordinates; ClientOnScreen
 * turns a window into such a rectangle.
 */
#include "painting.h"

#include <algorithm>

#include <gtest/gtest.h>

RECT BoundsOf(const Screenshot& shot, const RECT& area, Pixel colour)
{
    // The box starts inside out, so the first match sets all four sides, and no match leaves it
    // empty. Right and bottom are exclusive: a lone pixel at (5, 7) gives {5, 7, 6, 8}.
    RECT box = {area.right, area.bottom, area.left, area.top};
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x)
            if (shot.At(x, y) == colour) {
                box.left = std::min<LONG>(box.left, x);
                box.top = std::min<LONG>(box.top, y);
                box.right = std::max<LONG>(box.right, x + 1);
                box.bottom = std::max<LONG>(box.bottom, y + 1);
            }
    return box;
}

RECT ClientOnScreen(HWND window)
{
    RECT client = {};
    GetClientRect(window, &client);
    POINT origin = {0, 0};
    ClientToScreen(window, &origin);
    return {origin.x, origin.y, origin.x + client.right, origin.y + client.bottom};
}

void ExpectGradient(const Screenshot& shot, POINT origin, int width, int height)
{
    // Rounding up makes 33 cells cover the whole width: 640 gives cells of 20, 660 in all.
    const int cellWidth = width / 33 + 1, cellHeight = height / 33 + 1;
    const struct {
        int row, column;
    } cells[] = {{10, 2}, {25, 5}, {31, 2}, {2, 30}, {15, 28}, {6, 25}, {1, 31}};
    for (const auto& cell : cells) {
        const int x = origin.x + cell.column * cellWidth + cellWidth / 2;
        const int y = origin.y + cell.row * cellHeight + cellHeight / 2;
        // Row 10, column 2 gives 8 * 23 = 184.
        const int blue = std::min(8 * (33 - std::max(cell.row, cell.column)), 255);
        EXPECT_EQ(shot.At(x, y), (Pixel{0, 0, static_cast<std::uint8_t>(blue)}))
            << "cell row " << cell.row << " column " << cell.column;
    }
}
