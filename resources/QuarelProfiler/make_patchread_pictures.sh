#!/bin/bash
# Draws the locate page's pictures (ImageMagick) and packs them the way the
# program reads them: the x-y table with a target on it (gzdata/127) and a
# strip of patches (bitmap/203). Run once; the results are committed.
set -e
cd "$(dirname "$0")"
T=$(mktemp -d)
trap 'rm -rf $T' EXIT

gz() { # bmp -> gzdata with the size in the time field
  python3 - "$1" "$2" <<'PY'
import gzip, sys
data = open(sys.argv[1], 'rb').read()
open(sys.argv[2], 'wb').write(gzip.compress(data, compresslevel=9, mtime=len(data)))
PY
}

# The table seen from above: grey top, white guidelines, the sheet inside
# them with its first patch in the upper-right corner (marked), and the
# paper-hold key at the front.
patches=""
colours=("#00a0e0" "#e0007a" "#f5e100" "#202020" "#80c8f0" "#f080b8" "#faf08c" "#909090")
for row in 0 1 2 3 4 5 6; do
  for col in 0 1 2 3 4 5; do
    c=${colours[$(( (row * 6 + col) % 8 ))]}
    x=$((232 - col * 26)); y=$((58 + row * 26))
    patches="$patches -fill '$c' -draw \"rectangle $x,$y $((x + 20)),$((y + 20))\""
  done
done
eval convert -size 312x288 "xc:'#e8e8e8'" \
  -fill "'#7d8790'" -stroke "'#4a525a'" -strokewidth 2 -draw "'roundrectangle 8,8 303,279 10,10'" \
  -fill "'#5d666e'" -stroke none -draw "'rectangle 20,246 291,268'" \
  -fill "'#d0d4d8'" -draw "'roundrectangle 236,250 284,264 3,3'" \
  -stroke white -strokewidth 2 -fill none -draw "'rectangle 26,26 285,236'" \
  -stroke "'#bcbcbc'" -strokewidth 1 -fill white -draw "'rectangle 46,40 268,232'" \
  -stroke none $patches \
  -stroke "'#d01010'" -strokewidth 3 -fill none -draw "'rectangle 229,55 255,81'" \
  -alpha off -type TrueColor BMP3:$T/127.bmp
gz $T/127.bmp gzdata/127.bmp.gz

# A few patches as they come off the printer.
convert -size 64x64 xc:white \
  -fill "#00a0e0" -draw "rectangle 4,4 29,29" -fill "#e0007a" -draw "rectangle 34,4 59,29" \
  -fill "#f5e100" -draw "rectangle 4,34 29,59" -fill "#202020" -draw "rectangle 34,34 59,59" \
  -alpha off -type TrueColor BMP3:bitmap/203.bmp
