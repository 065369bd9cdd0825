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
