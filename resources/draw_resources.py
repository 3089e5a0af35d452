#!/usr/bin/env python3
"""Draws the viewer's cursors, glyphs and icon as XPM files, and the program
and WSQ file icons as PNG files in the desktop's icon-theme layout.

Run from this folder after changing a drawing; the XPM and PNG files are
committed so the build needs no Python.
"""
import math
import os
import struct
import zlib

def xpm(name, width, height, colours, pixel):
    rows = [''.join(pixel(x, y) for x in range(width)) for y in range(height)]
    lines = [f'"{width} {height} {len(colours)} 1",']
    lines += [f'"{c} c {v}",' for c, v in colours.items()]
    lines += [f'"{r}",' for r in rows]
    lines[-1] = lines[-1].rstrip(',')
    with open(name, 'w') as f:
        f.write('/* XPM */\nstatic const char *' + name.replace('.', '_') + '[] = {\n')
        f.write('\n'.join(lines) + '\n};\n')

CURSOR = {' ': 'None', '.': '#FFFFFF', 'X': '#000000'}

def outlined(inside):
    """Black outline one pixel around a white shape."""
    def pixel(x, y):
        if inside(x, y):
            edge = any(not inside(x + dx, y + dy) for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)))
            return 'X' if edge else '.'
        return ' '
    return pixel

def rounded_rect(x, y, left, top, right, bottom, r):
    if not (left <= x <= right and top <= y <= bottom):
        return False
    cx = min(max(x, left + r), right - r)
    cy = min(max(y, top + r), bottom - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r + 0.5

def open_hand(x, y):
    fingers = [(8, 5, 11, 18), (12, 3, 15, 17), (16, 4, 19, 17), (20, 7, 23, 18)]
    if any(rounded_rect(x, y, l, t, r, b, 1.5) for l, t, r, b in fingers):
        return True
    if rounded_rect(x, y, 8, 14, 24, 27, 3):
        return True
    # thumb, leaning out to the left
    return 3 <= x <= 9 and 13 <= y <= 22 and abs((x - 3) - (y - 13) * 0.6) <= 2.2

def closed_hand(x, y):
    knuckles = [(9, 10, 12, 15), (12, 9, 15, 15), (16, 9, 19, 15), (20, 10, 23, 15)]
    if any(rounded_rect(x, y, l, t, r, b, 1.5) for l, t, r, b in knuckles):
        return True
    if rounded_rect(x, y, 8, 13, 24, 25, 3):
        return True
    return 5 <= x <= 9 and 15 <= y <= 21 and abs((x - 5) - (y - 15) * 0.5) <= 2.0

def magnifier(sign):
    def pixel(x, y):
        d = math.hypot(x - 14, y - 14)
        handle = d > 10.5 and 18 <= x <= 29 and 18 <= y <= 29 and abs(x - y) <= 2
        if 8.5 <= d <= 10.5 or handle:
            return 'X'
        if d < 8.5:
            bar = abs(y - 14) <= 1 and abs(x - 14) <= 5
            post = sign == '+' and abs(x - 14) <= 1 and abs(y - 14) <= 5
            return 'X' if bar or post else '.'
        return ' '
    return pixel

xpm('hand_grabber.xpm', 32, 32, CURSOR, outlined(open_hand))
xpm('hand_grabber_fist.xpm', 32, 32, CURSOR, outlined(closed_hand))
xpm('zoom_in.xpm', 32, 32, CURSOR, magnifier('+'))
xpm('zoom_out.xpm', 32, 32, CURSOR, magnifier('-'))

ARROW = {' ': 'None', 'X': '#202020'}
xpm('more_settings_arrow_down.xpm', 16, 6, ARROW,
    lambda x, y: 'X' if abs(x - 7.5) <= 5.5 - y else ' ')
xpm('more_settings_arrow_up.xpm', 16, 6, ARROW,
    lambda x, y: 'X' if abs(x - 7.5) <= y + 0.5 else ' ')

GLYPH = {' ': 'None', 'X': '#202020', 'b': '#3070C0'}

def glyph_magnifier(sign):
    def pixel(x, y):
        d = math.hypot(x - 9, y - 9)
        if 6 <= d <= 7.5 or (14 <= x <= 21 and 14 <= y <= 21 and abs(x - y) <= 1):
            return 'X'
        if abs(y - 9) <= 0.5 and abs(x - 9) <= 3.5 or sign == '+' and abs(x - 9) <= 0.5 and abs(y - 9) <= 3.5:
            return 'b'
        return ' '
    return pixel

def fit_view(x, y):
    frame = (x in (2, 21) and 2 <= y <= 21) or (y in (2, 21) and 2 <= x <= 21)
    inner = 6 <= x <= 17 and 6 <= y <= 17 and (abs(x - y) <= 0.5 or abs(x + y - 23) <= 0.5)
    return 'X' if frame else 'b' if inner else ' '

ONE_TO_ONE = [
    "                        ",
    "                        ",
    "                        ",
    "                        ",
    "                        ",
    "    XX            XX    ",
    "   XXX            XXX   ",
    "  XXXX            XXXX  ",
    "    XX     XX       XX  ",
    "    XX     XX       XX  ",
    "    XX              XX  ",
    "    XX              XX  ",
    "    XX              XX  ",
    "    XX     XX       XX  ",
    "    XX     XX       XX  ",
    "    XX              XX  ",
    "  XXXXXX          XXXXXX",
    "  XXXXXX          XXXXXX",
]
xpm('zoom_in_glyph.xpm', 24, 24, GLYPH, glyph_magnifier('+'))
xpm('zoom_out_glyph.xpm', 24, 24, GLYPH, glyph_magnifier('-'))
xpm('fit_view.xpm', 24, 24, GLYPH, fit_view)
xpm('original_size.xpm', 24, 24, GLYPH,
    lambda x, y: ONE_TO_ONE[y][x] if y < len(ONE_TO_ONE) else ' ')

# Program icon: fingerprint ridges in a rounded tile.
ICON = {' ': 'None', 'o': '#1F3A5F', 'r': '#E8EEF6', 'd': '#2B4F7E'}

def icon(x, y):
    if not rounded_rect(x, y, 2, 2, 61, 61, 10):
        return ' '
    dx, dy = (x - 32) / 1.0, (y - 34) / 1.25
    d = math.hypot(dx, dy)
    if d < 24 and int(d) % 5 in (0, 1) and not (dy > 10 and abs(dx) < 4):
        return 'r'
    return 'o' if d >= 24 else 'd'

xpm('lorimel.xpm', 64, 64, ICON, icon)


# Desktop icons: the same drawings sampled on a finer grid (4 x 4 samples per
# pixel) at each size the icon theme asks for, so edges and ridges stay smooth.
ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)
SUPERSAMPLE = 4

def rgba(colour):
    if colour == 'None':
        return (0, 0, 0, 0)
    return (int(colour[1:3], 16), int(colour[3:5], 16), int(colour[5:7], 16), 255)

def write_png(name, width, height, pixels):
    def chunk(kind, data):
        body = kind + data
        return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body))
    raw = b''.join(b'\0' + bytes(pixels[y * width * 4:(y + 1) * width * 4]) for y in range(height))
    png = b'\x89PNG\r\n\x1a\n'
    png += chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 6, 0, 0, 0))
    png += chunk(b'IDAT', zlib.compress(raw, 9))
    png += chunk(b'IEND', b'')
    os.makedirs(os.path.dirname(name), exist_ok=True)
    with open(name, 'wb') as f:
        f.write(png)

def render(name, size, colours, pixel):
    """Samples pixel(x, y), drawn on a 64 x 64 grid, at size x size."""
    palette = {c: rgba(v) for c, v in colours.items()}
    scale = 64 / size
    out = []
    for py in range(size):
        for px in range(size):
            r = g = b = a = 0
            for sy in range(SUPERSAMPLE):
                for sx in range(SUPERSAMPLE):
                    x = (px + (sx + 0.5) / SUPERSAMPLE) * scale - 0.5
                    y = (py + (sy + 0.5) / SUPERSAMPLE) * scale - 0.5
                    cr, cg, cb, ca = palette[pixel(x, y)]
                    r += cr * ca; g += cg * ca; b += cb * ca; a += ca
            n = SUPERSAMPLE * SUPERSAMPLE
            out += [round(r / a), round(g / a), round(b / a), round(a / n)] if a else [0, 0, 0, 0]
    write_png(name, size, size, out)

# WSQ file icon: a sheet with a folded corner carrying a fingerprint.
DOCUMENT = {' ': 'None', 'e': '#7A8699', 'p': '#F7F9FC', 'f': '#C9D2E0', 'o': '#1F3A5F'}

def document(x, y):
    left, top, right, bottom, fold = 9, 3, 54, 60, 13
    if not (left <= x <= right and top <= y <= bottom) or x - (right - fold) > y - top:
        return ' '
    corner = x >= right - fold and y <= top + fold
    edge = x < left + 1.5 or y > bottom - 1.5 or x > right - 1.5 or y < top + 1.5
    if corner:
        diagonal = abs((x - (right - fold)) - (y - top)) < 1.1
        return 'e' if diagonal or x < right - fold + 1.5 and y < top + fold or y > top + fold - 1.5 else 'f'
    if edge or abs((x - (right - fold)) - (y - top)) < 1.1:
        return 'e'
    dx, dy = x - 31.5, (y - 35) / 1.25
    d = math.hypot(dx, dy)
    if d < 17 and int(d) % 4 in (0, 1) and not (dy > 8 and abs(dx) < 3):
        return 'o'
    return 'p'

for size in ICON_SIZES:
    folder = f'icons/hicolor/{size}x{size}'
    render(f'{folder}/apps/lorimel.png', size, ICON, icon)
    render(f'{folder}/mimetypes/image-x-wsq.png', size, DOCUMENT, document)
