#!/usr/bin/env python3
"""Draws the updater's icon: a page with a green "update" badge carrying a
down arrow, as two 16-colour images (32 x 32 and 40 x 40) in one .ico file.

    python3 make-icon.py [OUT.ico]      (default: qnupdate.ico beside this script)

The shapes are given in units of the image size, so both images show the
same picture; each pixel takes the colour of the shape at its centre.
"""
import os
import struct
import sys

# The standard 16-colour palette, as (red, green, blue).
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
BLACK, GREEN, NAVY, SILVER, GREY, LIME, BLUE, WHITE = 0, 2, 4, 7, 8, 10, 12, 15
CLEAR = None  # transparent


def colour_at(u, v):
    """Colour of the picture at (u, v), both in 0..1 from the top left."""
    # The badge: a green disc with a white arrow, over the page's corner.
    du, dv = u - 0.68, v - 0.70
    r2 = du * du + dv * dv
    if r2 <= 0.29 ** 2:
        if r2 >= 0.25 ** 2:
            return GREEN
        shaft = abs(du) <= 0.055 and -0.17 <= dv <= 0.02
        head = 0.0 <= dv <= 0.17 and abs(du) <= (0.17 - dv) * 0.95
        return WHITE if shaft or head else LIME
    # The page with its folded top right corner.
    left, right, top, bottom, fold = 0.14, 0.70, 0.05, 0.93, 0.17
    if left <= u <= right and top <= v <= bottom:
        cut = (u - (right - fold)) + (top + fold - v)  # > fold: beyond the fold line
        if cut > fold + 0.02:
            return CLEAR
        if cut > fold - 0.02:
            return BLACK
        if u - (right - fold) > 0 and v < top + fold:
            return SILVER  # the folded-over flap
        on_edge = u < left + 0.035 or u > right - 0.035 or v < top + 0.035 or v > bottom - 0.035
        if on_edge:
            return NAVY
        for line in (0.28, 0.40, 0.52, 0.64, 0.76):
            if abs(v - line) <= 0.025 and left + 0.09 <= u <= right - 0.09:
                return BLUE if line == 0.28 else GREY
        return WHITE
    return CLEAR


def image(size):
    """The BITMAPINFOHEADER, palette, colour bits and mask of one image."""
    pixels = [[colour_at((x + 0.5) / size, (y + 0.5) / size) for x in range(size)]
              for y in range(size)]
    xor_stride = (size * 4 + 31) // 32 * 4
    and_stride = (size + 31) // 32 * 4
    xor_bits, and_bits = bytearray(), bytearray()
    for row in reversed(pixels):  # bottom-up
        line = bytearray(xor_stride)
        mask = bytearray(and_stride)
        for x, c in enumerate(row):
            index = 0 if c is CLEAR else c
            line[x // 2] |= index << (4 if x % 2 == 0 else 0)
            if c is CLEAR:
                mask[x // 8] |= 0x80 >> (x % 8)
        xor_bits += line
        and_bits += mask
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 4, 0,
                         len(xor_bits) + len(and_bits), 0, 0, 16, 0)
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in PALETTE)
    return header + palette + bytes(xor_bits) + bytes(and_bits)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "qnupdate.ico")
    images = [(size, image(size)) for size in (32, 40)]
    data = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, bits in images:
        data += struct.pack("<BBBBHHII", size, size, 16, 0, 1, 4, len(bits), offset)
        offset += len(bits)
    data += b"".join(bits for _, bits in images)
    with open(out, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
