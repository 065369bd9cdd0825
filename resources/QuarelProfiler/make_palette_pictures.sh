#!/bin/bash
# Draws the colour-balance and tone palettes' pictures. Run once; the
# results are committed.
#   bitmap/722..725  zone backgrounds, 139 x 139: the a*/b* plane (a to the
#                    right, b upwards) at the zone's lightness: 722 shadow,
#                    723 overall, 724 midtone, 725 highlight
#   icon/717..722    16 x 16 tone icons at the slider ends (magenta is
#                    transparent): lightness dark/light, saturation
#                    grey/vivid, contrast flat/steep
# Plain 24-bit BMP; the icons are a resource type of their own, so icon 722
# and bitmap 722 do not meet.
set -e
cd "$(dirname "$0")"
python3 - <<'PY'
import math, struct

def bmp(path, w, h, pixel):
    row = (w * 3 + 3) & ~3
    data = bytearray()
    for y in range(h - 1, -1, -1):
        line = bytearray()
        for x in range(w):
            r, g, b = pixel(x, y)
            line += bytes((b, g, r))
        line += b"\0" * (row - w * 3)
        data += line
    head = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(head + info + data)

def lab_to_srgb(L, a, b):
    fy = (L + 16) / 116
    fx = fy + a / 500
    fz = fy - b / 200
    def finv(t):
        return t ** 3 if t > 6 / 29 else 3 * (6 / 29) ** 2 * (t - 4 / 29)
    X, Y, Z = 0.9642 * finv(fx), finv(fy), 0.8249 * finv(fz)
    # D50 to sRGB (Bradford-adapted matrix)
    r = 3.1338561 * X - 1.6168667 * Y - 0.4906146 * Z
    g = -0.9787684 * X + 1.9161415 * Y + 0.0334540 * Z
    bl = 0.0719453 * X - 0.2289914 * Y + 1.4052427 * Z
    def enc(c):
        c = min(max(c, 0.0), 1.0)
        c = 12.92 * c if c <= 0.0031308 else 1.055 * c ** (1 / 2.4) - 0.055
        return int(round(c * 255))
    return enc(r), enc(g), enc(bl)

# The disc spans a and b of -16..16 over its central 123 pixels; the
# picture shows the plane at a larger scale so its hues read clearly.
SCALE = 48.0 / 61.5
for pid, L in ((722, 25.0), (723, 55.0), (724, 50.0), (725, 80.0)):
    def px(x, y, L=L):
        a = (x - 69) * SCALE
        b = (69 - y) * SCALE
        return lab_to_srgb(L, a, b)
    bmp("bitmap/%d.bmp" % pid, 139, 139, px)

MAGENTA = (255, 0, 255)
def icon(pid, draw):
    grid = [[MAGENTA] * 16 for _ in range(16)]
    draw(grid)
    bmp("icon/%d.bmp" % pid, 16, 16, lambda x, y: grid[y][x])

def disc(grid, fill, edge=(64, 64, 64)):
    for y in range(16):
        for x in range(16):
            d = math.hypot(x - 7.5, y - 7.5)
            if d <= 6.5:
                grid[y][x] = fill(x, y)
            elif d <= 7.5:
                grid[y][x] = edge

# lightness: a dark and a light disc
icon(717, lambda g: disc(g, lambda x, y: (40, 40, 40)))
icon(718, lambda g: disc(g, lambda x, y: (235, 235, 235)))
# saturation: a grey and a vivid disc
icon(719, lambda g: disc(g, lambda x, y: (150, 150, 150)))
icon(720, lambda g: disc(g, lambda x, y: (230, 40, 40) if x < 8 else (40, 90, 230)))
# contrast: halves close together and far apart
icon(721, lambda g: disc(g, lambda x, y: (120, 120, 120) if x < 8 else (150, 150, 150)))
icon(722, lambda g: disc(g, lambda x, y: (10, 10, 10) if x < 8 else (250, 250, 250)))
PY
