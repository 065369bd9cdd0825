#!/bin/bash
# Draws the input workflow's pictures (ImageMagick): crop-mark icons and
# cursors (magenta is transparent), the completion icon and the completion
# animation strip (blue is transparent). Run once; the results are committed.
set -e
cd "$(dirname "$0")"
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

# A corner bracket whose corner is the hot spot: two strokes along the edges
# that meet there, outlined in white so they show on any picture.
bracket() { # out colour draw
  convert +antialias -size 31x31 xc:magenta -stroke white -strokewidth 4 -draw "$3" \
    -stroke "$2" -strokewidth 2 -draw "$3" $T/b.png
  bmp $T/b.png "$1"
}
TR="line 0,1 29,1 line 29,1 29,30"   # hot spot (30, 0)
TL="line 1,1 30,1 line 1,1 1,30"     # hot spot (0, 0)
BR="line 0,29 29,29 line 29,0 29,29" # hot spot (30, 30)
BL="line 1,29 30,29 line 1,0 1,29"   # hot spot (0, 30)
CROSS="line 15,2 15,28 line 2,15 28,15"
bracket bitmap/251.bmp red "$TR"
bracket bitmap/252.bmp red "$TL"
bracket bitmap/253.bmp red "$BR"
bracket bitmap/254.bmp red "$BL"
convert +antialias -size 31x31 xc:magenta -fill none -stroke white -strokewidth 4 -draw "$CROSS circle 15,15 15,8" \
  -stroke red -strokewidth 2 -draw "$CROSS circle 15,15 15,8" $T/c.png
bmp $T/c.png bitmap/260.bmp
# Cursors over the close-ups have the shapes of the marks they place.
bracket bitmap/1001.bmp black "$TR"
bracket bitmap/1002.bmp black "$BR"
bracket bitmap/1003.bmp black "$TL"
bracket bitmap/1004.bmp black "$BL"
convert +antialias -size 31x31 xc:magenta -fill none -stroke white -strokewidth 4 -draw "$CROSS" \
  -stroke black -strokewidth 2 -draw "$CROSS" $T/c.png
bmp $T/c.png bitmap/1005.bmp
# Moving the drag squares: four arrows.
convert +antialias -size 31x31 xc:magenta -fill black -stroke white -strokewidth 1 \
  -draw "polygon 15,1 20,7 17,7 17,13 23,13 23,10 29,15 23,20 23,17 17,17 17,23 20,23 15,29 10,23 13,23 13,17 7,17 7,20 1,15 7,10 7,13 13,13 13,7 10,7" \
  $T/m.png
bmp $T/m.png bitmap/1007.bmp
# Profile complete: a green disc with a tick.
convert +antialias -size 32x32 xc:magenta -fill "#3c9a3c" -stroke "#236b23" -strokewidth 1 -draw "circle 16,16 16,2" \
  -fill none -stroke white -strokewidth 4 -draw "polyline 9,16 14,22 23,10" $T/ok.png
bmp $T/ok.png bitmap/259.bmp
# The completion animation: five 43 x 57 frames of a small figure walking,
# stacked from top to bottom.
legs=("18,40 12,55 26,40 30,55" "18,40 15,55 26,40 28,55" "21,40 21,55 23,40 23,55" "18,40 27,55 26,40 17,55" "18,40 30,55 26,40 12,55")
arms=("21,20 8,33 21,20 35,30" "21,20 10,33 21,20 33,32" "21,20 14,34 21,20 29,34" "21,20 18,33 21,20 25,33" "21,20 20,33 21,20 24,33")
for i in 0 1 2 3 4; do
  set -- ${legs[$i]}; l1=$1; l2=$2; l3=$3; l4=$4
  set -- ${arms[$i]}; a1=$1; a2=$2; a3=$3; a4=$4
  convert +antialias -size 43x57 xc:blue -fill "#f6d55c" -stroke "#30507a" -strokewidth 2 \
    -draw "circle 21,9 21,3" -draw "line 21,15 21,40" \
    -draw "line $l1 $l2" -draw "line $l3 $l4" -draw "line $a1 $a2" -draw "line $a3 $a4" $T/f$i.png
done
convert $T/f0.png $T/f1.png $T/f2.png $T/f3.png $T/f4.png -append $T/strip.png
bmp $T/strip.png $T/148.bmp
gz $T/148.bmp gzdata/148.bmp.gz
