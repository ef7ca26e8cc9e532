#!/usr/bin/env python3
"""Draws the launcher's bundled images into ui/public.

Everything is drawn here from code (blocky pixel art scaled up), so the
pictures are our own and stay small. Run it again after changing a drawing:

    python3 ui/tools/make_images.py
"""
import math
import os
import random
import struct
import zlib

PUBLIC = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'public')


def write_png(name, width, height, pixels):
    """pixels: list of rows, each a list of (r, g, b, a)."""
    raw = bytearray()
    for row in pixels:
        raw.append(0)
        for r, g, b, a in row:
            raw += bytes((r, g, b, a))

    def chunk(kind, data):
        body = kind + data
        return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body) & 0xFFFFFFFF)

    png = b'\x89PNG\r\n\x1a\n'
    png += chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 6, 0, 0, 0))
    png += chunk(b'IDAT', zlib.compress(bytes(raw), 9))
    png += chunk(b'IEND', b'')
    with open(os.path.join(PUBLIC, name), 'wb') as out:
        out.write(png)


def hex_colour(text, alpha=255):
    text = text.lstrip('#')
    return (int(text[0:2], 16), int(text[2:4], 16), int(text[4:6], 16), alpha)


def canvas(width, height, fill=(0, 0, 0, 0)):
    return [[fill for _ in range(width)] for _ in range(height)]


def rect(pixels, x, y, w, h, colour):
    for yy in range(y, y + h):
        for xx in range(x, x + w):
            pixels[yy][xx] = colour


def scale(pixels, factor):
    out = []
    for row in pixels:
        wide = [p for p in row for _ in range(factor)]
        for _ in range(factor):
            out.append(list(wide))
    return out


def mix(a, b, t):
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(4))


# A 64x64 player skin in the classic layout: brown hair, tan skin, blue
# shirt, purple trousers. The same palette the page paints when it has no
# skin picture at all.
def default_skin(shirt='#3cbcfc', trousers='#2b1f7a', hair='#433220', skin='#c4905a'):
    px = canvas(64, 64)
    hair_c, skin_c = hex_colour(hair), hex_colour(skin)
    shirt_c, trousers_c = hex_colour(shirt), hex_colour(trousers)
    rect(px, 0, 0, 32, 16, hair_c)           # head: top, bottom and sides
    rect(px, 8, 8, 8, 8, skin_c)             # face
    rect(px, 8, 8, 8, 2, hair_c)             # fringe
    rect(px, 1, 9, 6, 6, skin_c)             # right side
    rect(px, 17, 9, 6, 6, skin_c)            # left side
    rect(px, 9, 11, 2, 1, hex_colour('#ffffff'))
    rect(px, 13, 11, 2, 1, hex_colour('#ffffff'))
    px[11][10] = hex_colour('#3f2a1e')
    px[11][14] = hex_colour('#3f2a1e')
    rect(px, 11, 13, 2, 1, hex_colour('#8a5a35'))  # nose
    rect(px, 10, 14, 4, 1, hex_colour('#6b3f24'))  # mouth
    rect(px, 16, 16, 24, 16, shirt_c)        # body
    rect(px, 40, 16, 16, 16, skin_c)         # right arm
    rect(px, 40, 16, 16, 4, shirt_c)         # sleeve
    rect(px, 0, 16, 16, 16, trousers_c)      # right leg
    rect(px, 16, 48, 16, 16, trousers_c)     # left leg
    rect(px, 32, 48, 16, 16, skin_c)         # left arm
    rect(px, 32, 48, 16, 4, shirt_c)
    return px


# A blocky landscape at dusk: sky gradient, stars, a low sun, three ranges of
# stepped hills. Drawn small and scaled up so it compresses well.
def landscape(width, height, sky_top, sky_bottom, sun, ranges, seed):
    rng = random.Random(seed)
    px = canvas(width, height)
    for y in range(height):
        colour = mix(hex_colour(sky_top), hex_colour(sky_bottom), y / (height - 1))
        for x in range(width):
            px[y][x] = colour
    for _ in range(width * height // 90):
        x, y = rng.randrange(width), rng.randrange(height // 2)
        px[y][x] = mix(px[y][x], (255, 255, 255, 255), 0.35 + rng.random() * 0.4)
    sx, sy, sr = int(width * 0.68), int(height * 0.55), max(4, height // 9)
    for y in range(max(0, sy - sr), min(height, sy + sr + 1)):
        for x in range(max(0, sx - sr), min(width, sx + sr + 1)):
            if (x - sx) ** 2 + (y - sy) ** 2 <= sr * sr:
                px[y][x] = hex_colour(sun)
    for index, (base, amplitude, colour, step) in enumerate(ranges):
        phase = rng.random() * 6.28
        for x0 in range(0, width, step):
            top = int(height * base + amplitude * math.sin(x0 / (width / 5.0) + phase)
                      + rng.randint(-1, 1) * (index + 1))
            shade = mix(hex_colour(colour), (0, 0, 0, 255), 0.0)
            for x in range(x0, min(width, x0 + step)):
                for y in range(max(0, top), height):
                    px[y][x] = mix(shade, (0, 0, 0, 255), min(0.6, (y - top) / height))
    return px


# Capital letters on a 5x7 grid, only those the wordmark needs.
LETTERS = {
    'O': ['01110', '10001', '10001', '10001', '10001', '10001', '01110'],
    'R': ['11110', '10001', '10001', '11110', '10100', '10010', '10001'],
    'V': ['10001', '10001', '10001', '10001', '01010', '01010', '00100'],
    'A': ['01110', '10001', '10001', '11111', '10001', '10001', '10001'],
    'L': ['10000', '10000', '10000', '10000', '10000', '10000', '11111'],
    'I': ['11111', '00100', '00100', '00100', '00100', '00100', '11111'],
    'S': ['01111', '10000', '10000', '01110', '00001', '00001', '11110'],
}


def wordmark(text):
    # An orange block emblem, then the letters with a one-pixel shadow.
    glyph_w, gap = 5, 1
    width = 10 + len(text) * (glyph_w + gap) + 1
    px = canvas(width, 10)
    orange, amber, deep = hex_colour('#f97316'), hex_colour('#fbbf24'), hex_colour('#ea580c')
    rect(px, 0, 1, 8, 8, orange)
    rect(px, 0, 1, 4, 4, amber)
    rect(px, 4, 5, 4, 4, deep)
    rect(px, 2, 3, 4, 4, hex_colour('#0a0a0a'))
    x = 10
    for letter in text:
        rows = LETTERS[letter]
        for gy, row in enumerate(rows):
            for gx, bit in enumerate(row):
                if bit == '1':
                    px[gy + 2][x + gx + 1] = hex_colour('#7c2d12')
        for gy, row in enumerate(rows):
            for gx, bit in enumerate(row):
                if bit == '1':
                    px[gy + 1][x + gx] = mix(hex_colour('#ffffff'), amber, gy / 12)
        x += glyph_w + gap
    return px


def main():
    skin = default_skin()
    write_png('steve.png', 64, 64, skin)
    write_png('test_skin.png', 64, 64, default_skin(shirt='#16a34a', trousers='#374151', hair='#1f2937'))
    face = [row[8:16] for row in skin[8:16]]
    write_png('head.png', 64, 64, scale(face, 8))

    banner = landscape(320, 180, '#07070c', '#3b1606', '#fb923c',
                       [(0.62, 10, '#1c1917', 4), (0.72, 8, '#0f0d0c', 3), (0.84, 6, '#050505', 2)], 1)
    # The two backgrounds are shown scaled up without smoothing, so they are
    # stored at one pixel per block: a sixteenth of the memory once decoded.
    write_png('Banner1.png', 320, 180, banner)
    home = landscape(320, 180, '#050910', '#1b2a3a', '#fbbf24',
                     [(0.6, 12, '#141b24', 4), (0.72, 9, '#0b0f14', 3), (0.85, 5, '#040506', 2)], 2)
    write_png('3dbackground.png', 320, 180, home)

    mark = wordmark('ORVALIS')
    write_png('Orvalis Logo.png', len(mark[0]) * 8, len(mark) * 8, scale(mark, 8))


if __name__ == '__main__':
    main()
