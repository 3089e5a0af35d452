#!/usr/bin/env python3
"""Draws the viewer's cursors, glyphs and icon as XPM files.

Run from this folder after changing a drawing; the XPM files are committed so
the build needs no Python.
"""
import math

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
