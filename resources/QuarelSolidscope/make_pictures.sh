#!/bin/bash
# Draws Quarel Solidscope's pictures (ImageMagick) and packs them the way the
# program reads them. Run once; the results are committed.
#   gzdata/<id>.bmp.gz  one gzip member holding a BMP; the header's time field
#                       carries the unpacked size ("GZDATA")
set -e
cd "$(dirname "$0")"
F=DejaVu-Sans-Bold
T=$(mktemp -d)
trap 'rm -rf $T' EXIT
mkdir -p gzdata

gz() { # bmp -> gzdata with the size in the time field
  python3 - "$1" "$2" <<'PY'
import gzip, sys
data = open(sys.argv[1], 'rb').read()
open(sys.argv[2], 'wb').write(gzip.compress(data, compresslevel=9, mtime=len(data)))
PY
}

# 166: the splash and About picture, 460 x 300: a dark field with a lit
# gamut solid and the product name; the texts go over the lower band.
convert -size 460x300 gradient:'#1c2540'-'#05070d' \
  -fill '#e05050' -draw "polygon 230,60 320,110 300,190 230,215 160,190 140,110" \
  -fill '#50c060' -draw "polygon 230,60 320,110 230,140" \
  -fill '#4070e0' -draw "polygon 230,140 320,110 300,190 230,215" \
  -fill '#e0d050' -draw "polygon 160,190 140,110 230,140 230,215" \
  -font $F -pointsize 26 -fill white -annotate +24+46 'Quarel Solidscope' \
  -alpha off -type TrueColor BMP3:$T/166.bmp
gz $T/166.bmp gzdata/166.bmp.gz

# 149-162: the gamut page's mode and reset buttons, 28 x 28, 24-bit BMP
# ("BITMAP"): a black symbol on a raised light face (up) or, shifted by a
# pixel, on a sunken darker face (pressed). Zoom 149/155 (a magnifier), pan
# 150/156 (four arrows), rotate 151/152 (a turning arrow), reset 162/161
# (a house with its door in the face's colour: the view it started from).
mkdir -p bitmap
ZOOM="circle 11,11 11,4 line 16,16 23,23"
PAN="line 14,4 14,24 line 4,14 24,14"
PAN_HEADS="polygon 14,2 10,7 18,7 polygon 14,26 10,21 18,21 polygon 2,14 7,10 7,18 polygon 26,14 21,10 21,18"
TURN="arc 5,5 23,23 120,400"
TURN_HEAD="polygon 23,9 18,15 26,16"
HOUSE="polygon 14,4 4,13 7,13 7,23 21,23 21,13 24,13"
DOOR="rectangle 12,16 16,23"
button() { # out pressed(0|1) stroked-symbol filled-symbol
  local face='rgb(212,208,200)' light=white dark='rgb(128,128,128)' shift=0
  if [ "$2" = 1 ]; then face='rgb(176,172,164)'; light='rgb(128,128,128)'; dark=white; shift=1; fi
  convert -size 28x28 xc:"$face" \
    -fill none -stroke "$light" -strokewidth 1 -draw "line 0,0 27,0 line 0,0 0,27" \
    -stroke "$dark" -draw "line 27,1 27,27 line 1,27 27,27" \
    -draw "translate $shift,$shift stroke black stroke-width 2 fill none $3" \
    -draw "translate $shift,$shift stroke none fill black ${4//FACE/$face}" \
    -alpha off -type TrueColor BMP3:"$1"
}
for pressed in 0 1; do
  up=$((1 - pressed))
  button bitmap/$((149 + pressed * 6)).bmp $pressed "$ZOOM" ""
  button bitmap/$((150 + pressed * 6)).bmp $pressed "$PAN" "$PAN_HEADS"
  button bitmap/$((151 + pressed)).bmp $pressed "$TURN" "$TURN_HEAD"
  button bitmap/$((162 - pressed)).bmp $pressed "" "$HOUSE fill FACE $DOOR"
done

# "TX_IMAGE" 143: the picture laid on the lightness plane of the 3-D view,
# 512 x 512: a dark disc of the hues of the a*b* plane (a* to the right, b*
# up, out to 128), its two axes and their "+a" and "+b" labels, transparent
# outside the disc. A big-endian TIFF, 8-bit RGB with associated
# (premultiplied) alpha, uncompressed in one strip.
mkdir -p tx_image
python3 - $T/disc.pam <<'PY'
import math, sys
N = 512
def srgb(v):
    v = max(0.0, min(1.0, v))
    return 12.92 * v if v <= 0.0031308 else 1.055 * v ** (1 / 2.4) - 0.055
def lab_to_rgb(L, a, b):
    fy = (L + 16) / 116
    f = lambda t: t ** 3 if t > 0.2069 else (t - 16 / 116) / 7.787
    X, Y, Z = 0.9642 * f(fy + a / 500), f(fy), 0.8249 * f(fy - b / 200)
    return (srgb(3.1338561 * X - 1.6168667 * Y - 0.4906146 * Z),
            srgb(-0.9787684 * X + 1.9161415 * Y + 0.0334540 * Z),
            srgb(0.0719453 * X - 0.2289914 * Y + 1.4052427 * Z))
out = bytearray()
for y in range(N):
    b = 128 - (y + 0.5) * 256 / N
    for x in range(N):
        a = (x + 0.5) * 256 / N - 128
        r = math.hypot(a, b)
        alpha = max(0.0, min(1.0, (128 - r) * N / 256 + 0.5))
        # Dark, and the chroma held back so that few colours clip.
        rgb = lab_to_rgb(32, a * 0.55, b * 0.55)
        out += bytes(round(c * 255) for c in rgb) + bytes([round(alpha * 255)])
head = b"P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n" % (N, N)
open(sys.argv[1], 'wb').write(head + out)
PY
convert $T/disc.pam -fill none -stroke '#e8e8e8' -strokewidth 2 \
  -draw "line 16,256 496,256 line 256,16 256,496" \
  -stroke none -fill white -font $F -pointsize 30 \
  -draw "text 440,244 '+a'" -draw "text 266,52 '+b'" \
  -depth 8 RGBA:$T/disc.rgba
python3 - $T/disc.rgba tx_image/143.tif <<'PY'
import struct, sys
N = 512
px = bytearray(open(sys.argv[1], 'rb').read())
assert len(px) == N * N * 4
for i in range(0, len(px), 4):
    a = px[i + 3]
    for c in range(3):
        px[i + c] = (px[i + c] * a + 127) // 255
# Header, the four bits-per-sample values, then one IFD, then the strip.
entries = [(256, 3, 1, N), (257, 3, 1, N), (258, 3, 4, 8), (259, 3, 1, 1), (262, 3, 1, 2),
           (273, 4, 1, None), (277, 3, 1, 4), (278, 3, 1, N), (279, 4, 1, len(px)),
           (284, 3, 1, 1), (338, 3, 1, 1)]
ifd = 16
data = ifd + 2 + 12 * len(entries) + 4
out = bytearray(b"MM\x00\x2a" + struct.pack(">I", ifd) + struct.pack(">4H", 8, 8, 8, 8))
out += struct.pack(">H", len(entries))
for tag, kind, count, value in entries:
    if tag == 258:
        out += struct.pack(">HHII", tag, kind, count, 8)
    elif tag == 273:
        out += struct.pack(">HHII", tag, kind, count, data)
    elif kind == 3:
        out += struct.pack(">HHIHH", tag, kind, count, value, 0)
    else:
        out += struct.pack(">HHII", tag, kind, count, value)
out += struct.pack(">I", 0)
assert len(out) == data
open(sys.argv[2], 'wb').write(out + px)
PY
