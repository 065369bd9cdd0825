#!/bin/bash
# Draws the manual brightness pictures (ImageMagick). Run once; the results
# are committed. The letter greys are exact data: each letter's strokes are
# R = G = B = the grey below (only the anti-aliased edges lie between it and
# black), and the patch surround is exactly 128.
#   bitmap/205..210.bmp      the six boxes, 72 x 72, 24-bit: black with one letter
#   gzdata/139..144.bmp.gz   the patches, 216 x 216: a black square holding the
#                            letter in the same grey on a 128 surround
set -e
cd "$(dirname "$0")"
F=DejaVu-Sans-Bold
T=$(mktemp -d)
trap 'rm -rf $T' EXIT

bmp() { convert "$1" -alpha off -type TrueColor BMP3:"$2"; }
gz() {
  python3 - "$1" "$2" <<'PY'
import gzip, sys
data = open(sys.argv[1], 'rb').read()
open(sys.argv[2], 'wb').write(gzip.compress(data, compresslevel=9, mtime=len(data)))
PY
}

letters=(K R E H A M)
greys=(2 6 10 14 20 32)
for i in 0 1 2 3 4 5; do
  g=${greys[$i]}
  l=${letters[$i]}
  convert -size 72x72 xc:black -font $F -pointsize 50 -fill "rgb($g,$g,$g)" \
    -gravity center -annotate +0+0 "$l" $T/box.png
  bmp $T/box.png bitmap/$((205 + i)).bmp
  convert -size 216x216 xc:"rgb(128,128,128)" -fill black -draw "rectangle 36,36 179,179" \
    -font $F -pointsize 100 -fill "rgb($g,$g,$g)" -gravity center -annotate +0+0 "$l" $T/patch.png
  bmp $T/patch.png $T/patch.bmp
  gz $T/patch.bmp gzdata/$((139 + i)).bmp.gz
done
