#!/usr/bin/env python3
"""Draws scan_window.ico: a blue shield with a white tick, at 16, 32 and 48
pixels, 32-bit with an alpha channel. Needs nothing beyond python3; the .ico
it wrote is kept beside it, so a build never runs it.

    python3 make_icon.py [OUTPUT]
"""
import struct
import sys

SIZES = (16, 32, 48)
SAMPLES = 4  # per axis, for smooth edges


def inside_shield(x, y):
    """x, y in 0..1 across the icon."""
    if not 0.12 <= x <= 0.88 or y < 0.08:
        return False
    if y <= 0.55:
        return True
    # Below the middle the sides curve in to a point at the bottom.
    half = 0.38 * (1.0 - ((y - 0.55) / 0.38) ** 1.6) if y < 0.93 else 0.0
    return abs(x - 0.5) <= half


def on_tick(x, y):
    """A tick made of two thick strokes."""
    def near(ax, ay, bx, by, width):
        dx, dy = bx - ax, by - ay
        t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
        px, py = ax + t * dx - x, ay + t * dy - y
        return px * px + py * py <= width * width
    return near(0.30, 0.46, 0.45, 0.62, 0.075) or near(0.45, 0.62, 0.71, 0.31, 0.075)


def pixel(size, column, row):
    shield = tick = 0
    for sy in range(SAMPLES):
        for sx in range(SAMPLES):
            x = (column + (sx + 0.5) / SAMPLES) / size
            y = (row + (sy + 0.5) / SAMPLES) / size
            if inside_shield(x, y):
                shield += 1
                tick += on_tick(x, y)
    total = SAMPLES * SAMPLES
    if shield == 0:
        return (0, 0, 0, 0)
    shade = row / size  # lighter at the top
    blue = (int(40 + 40 * (1 - shade)), int(110 + 60 * (1 - shade)), int(200 + 40 * (1 - shade)))
    mix = tick / shield
    colour = tuple(int(c * (1 - mix) + 255 * mix) for c in blue)
    return colour + (int(255 * shield / total),)


def image(size):
    """BITMAPINFOHEADER, bottom-up BGRA rows, then the AND mask."""
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    rows = bytearray()
    mask = bytearray()
    stride = ((size + 31) // 32) * 4
    for row in reversed(range(size)):
        bits = bytearray(stride)
        for column in range(size):
            r, g, b, a = pixel(size, column, row)
            rows += bytes((b, g, r, a))
            if a == 0:
                bits[column // 8] |= 0x80 >> (column % 8)
        mask += bits
    return header + bytes(rows) + bytes(mask)


def main():
    output = sys.argv[1] if len(sys.argv) > 1 else "scan_window.ico"
    images = [image(size) for size in SIZES]
    data = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, body in zip(SIZES, images):
        data += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(body), offset)
        offset += len(body)
    with open(output, "wb") as out:
        out.write(data + b"".join(images))


if __name__ == "__main__":
    main()
