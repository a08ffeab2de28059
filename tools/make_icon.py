#!/usr/bin/env python3
"""Draws the program's window icon (assets/art/icon.png): a 256 x 256 RGBA badge with a tank.

Run from the repository root: python3 tools/make_icon.py. Uses only the standard library;
every pixel is the average of 4 x 4 samples, so edges are smooth.
"""
import math
import struct
import zlib

SIZE = 256
SAMPLES = 4


def inside_rounded_rect(x, y, x0, y0, x1, y1, r):
    cx = min(max(x, x0 + r), x1 - r)
    cy = min(max(y, y0 + r), y1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r and x0 <= x <= x1 and y0 <= y <= y1


def colour_at(x, y):
    """The colour (r, g, b, a) of one sample point, in 0..1."""
    c = SIZE / 2
    d = math.hypot(x - c, y - c)
    if d > 124:
        return (0, 0, 0, 0)
    if d > 116:
        return (0.93, 0.62, 0.16, 1)  # amber rim
    # Sky to ground gradient inside the badge.
    t = y / SIZE
    base = (0.10 + 0.10 * t, 0.16 + 0.12 * t, 0.26 - 0.08 * t, 1)
    if y > 176:
        base = (0.28, 0.22, 0.14, 1)  # ground
    # The tank: tracks, hull, turret and barrel.
    for wx in range(70, 200, 29):
        if math.hypot(x - wx, y - 166) <= 10:
            return (0.45, 0.47, 0.44, 1)
    if inside_rounded_rect(x, y, 52, 150, 204, 182, 16):
        return (0.12, 0.13, 0.12, 1)
    if inside_rounded_rect(x, y, 62, 120, 194, 152, 8):
        return (0.36, 0.52, 0.30, 1)
    if math.hypot(x - 124, y - 116) <= 30 and y <= 124:
        return (0.42, 0.60, 0.34, 1)
    # Barrel raised to the upper right.
    ax, ay, bx, by = 140, 104, 210, 70
    vx, vy = bx - ax, by - ay
    s = max(0.0, min(1.0, ((x - ax) * vx + (y - ay) * vy) / (vx * vx + vy * vy)))
    if math.hypot(x - (ax + s * vx), y - (ay + s * vy)) <= 6:
        return (0.30, 0.42, 0.26, 1)
    return base


def main():
    rows = []
    for py in range(SIZE):
        row = bytearray([0])  # filter type none
        for px in range(SIZE):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    r, g, b, a = colour_at(px + (sx + 0.5) / SAMPLES, py + (sy + 0.5) / SAMPLES)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            n = SAMPLES * SAMPLES
            alpha = acc[3] / n
            if alpha > 0:
                rgb = [min(255, round(v / acc[3] * 255)) for v in acc[:3]]
            else:
                rgb = [0, 0, 0]
            row += bytes(rgb + [round(alpha * 255)])
        rows.append(bytes(row))
    raw = b"".join(rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9))
    png += chunk(b"IEND", b"")
    with open("assets/art/icon.png", "wb") as f:
        f.write(png)


if __name__ == "__main__":
    main()
