// Screenshots of the virtual desktop: taken with GDI from the screen, kept
// as 24-bit pixels for checks and saved as PNG files.
#ifndef E2E_CAPTURE_H
#define E2E_CAPTURE_H

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

struct Pixel {
    std::uint8_t red = 0, green = 0, blue = 0;
    bool operator==(const Pixel&) const = default;
};

class Screenshot {
public:
    // The part `area` of the screen (screen coordinates); empty on failure.
    static Screenshot Take(const RECT& area);
    static Screenshot TakeScreen();

    bool Empty() const { return pixels.empty(); }
    int Width() const { return width; }
    int Height() const { return height; }
    // The pixel at (x, y) of the screen (not of the captured area).
    Pixel At(int x, int y) const;
    bool Contains(int x, int y) const;
    // Pixels equal to `colour` in the screen rectangle `box`.
    int Count(const RECT& box, Pixel colour) const;

    // Writes an 8-bit RGB PNG; false when the file cannot be written.
    bool SavePng(const std::string& file) const;

private:
    int left = 0, top = 0, width = 0, height = 0;
    std::vector<Pixel> pixels; // rows top to bottom
};

#endif
