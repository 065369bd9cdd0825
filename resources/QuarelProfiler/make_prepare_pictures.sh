#!/bin/bash
# Draws the display colorimeter's attachment pictures (ImageMagick) and
# packs them as "GZDATA" (one gzip member holding a BMP, the unpacked size
# in the header's time field). Run once; the results are committed.
#   154 the QuarelNIVOX with its suction cup disk (CRTs)
#   153 the QuarelNIVOX with its felt-faced plate and the counterweight (LCDs)
set -e
cd "$(dirname "$0")"
T=$(mktemp -d)
trap 'rm -rf $T' EXIT

packed() { # png id
  convert "$1" -alpha off -type TrueColor BMP3:$T/$2.bmp
  python3 - $T/$2.bmp gzdata/$2.bmp.gz <<'PY'
import gzip, sys
data = open(sys.argv[1], 'rb').read()
open(sys.argv[2], 'wb').write(gzip.compress(data, compresslevel=9, mtime=len(data)))
PY
}
scene() { convert -size 200x190 xc:"#eef2f7" -stroke "#1b2a44" -strokewidth 2 "$@"; }

# The puck seen from the side, the suction cup disk (clear, with its cups) below it.
scene -fill "#33455f" -draw "roundrectangle 50,50 150,92 14,14" -fill "#6fa8dc" -draw "rectangle 86,62 114,70" \
  -fill "#cfe2f3" -draw "ellipse 100,112 70,12 0,360" -fill "#9fc5e8" -draw "ellipse 60,132 12,8 0,360" \
  -draw "ellipse 100,134 12,8 0,360" -draw "ellipse 140,132 12,8 0,360" -fill none -draw "line 60,112 60,126" \
  -draw "line 100,112 100,128" -draw "line 140,112 140,126" -draw "bezier 150,70 176,60 184,36 196,20" $T/crt.png
packed $T/crt.png 154
# The puck on its felt-faced plate against a screen, the counterweight on the cable.
scene -fill "#d9d9d9" -draw "rectangle 20,10 34,180" -fill "#33455f" -draw "roundrectangle 40,60 100,140 12,12" \
  -fill "#8e8e8e" -draw "rectangle 34,64 40,136" -fill none -draw "bezier 100,100 140,96 150,60 170,40" \
  -fill "#5b5b5b" -draw "roundrectangle 156,46 180,74 4,4" -fill none -draw "bezier 168,74 172,110 180,150 190,180" $T/lcd.png
packed $T/lcd.png 153
