#!/usr/bin/env python3
"""Draws the launcher's window and tray icons (app-512.png, tray-64.png).

The artwork is simple on purpose: a dark rounded tile with a green ring and
a small block in its centre. Run it again only to change the artwork; the
PNGs it writes are committed and compiled into the launcher.
"""
import math
import struct
import sys
import zlib
from pathlib import Path

SAMPLES = 4  # per axis, for anti-aliased edges


def coverage(n, x, y):
    """RGBA of the icon at the point (x, y) in [0, n)."""
    c = n / 2.0
    # Rounded tile.
    r = 0.22 * n
    half = 0.47 * n
    dx = max(abs(x - c) - (half - r), 0.0)
    dy = max(abs(y - c) - (half - r), 0.0)
    if dx * dx + dy * dy > r * r:
        return None
    t = y / n
    base = (int(27 - 16 * t), int(42 - 25 * t), int(58 - 34 * t))
    d = math.hypot(x - c, y - c)
    if 0.22 * n <= d <= 0.34 * n:
        k = (x + y) / (2 * n)
        return (int(52 - 47 * k), int(211 - 61 * k), int(153 - 48 * k))
    if abs(x - c) <= 0.08 * n and abs(y - c) <= 0.08 * n:
        return (236, 253, 245)
    return base


def render(n):
    rows = []
    step = 1.0 / SAMPLES
    for py in range(n):
        row = bytearray([0])  # filter: none
        for px in range(n):
            acc = [0, 0, 0]
            hits = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    col = coverage(n, px + (sx + 0.5) * step, py + (sy + 0.5) * step)
                    if col is not None:
                        hits += 1
                        for i in range(3):
                            acc[i] += col[i]
            if hits:
                row += bytes([acc[0] // hits, acc[1] // hits, acc[2] // hits, 255 * hits // (SAMPLES * SAMPLES)])
            else:
                row += bytes(4)
        rows.append(bytes(row))
    return b"".join(rows)


def png(n, pixels):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", n, n, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(pixels, 9)) + chunk(b"IEND", b"")


def main():
    out = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).parent
    for name, size in (("app-512.png", 512), ("tray-64.png", 64)):
        (out / name).write_bytes(png(size, render(size)))


if __name__ == "__main__":
    main()
