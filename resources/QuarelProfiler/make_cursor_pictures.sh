#!/bin/bash
# Draws the editor views' pointer-tool cursors (ImageMagick): 32 x 32 plain
# 24-bit BMP ("BITMAP"), magenta is transparent; the hot spots are in the
# code. Run once; the results are committed.
#   5133  none: the arrow            5117  grab: an open hand
#   5116  zoom in: lens with plus    5114  zoom out: lens with minus
#   5115  eyedropper
set -e
cd "$(dirname "$0")"
BG="#ff00ff"
draw() {
  convert -size 32x32 xc:"$BG" +antialias "$@" -alpha off -type TrueColor BMP3:"$OUT"
}
OUT=bitmap/5133.bmp draw -fill white -stroke black -strokewidth 1 \
  -draw "polygon 1,1 1,22 6,17 10,26 13,25 9,16 16,16"
OUT=bitmap/5117.bmp draw -fill white -stroke black -strokewidth 1 \
  -draw "roundrectangle 8,4 11,17 1,1" -draw "roundrectangle 12,2 15,16 1,1" \
  -draw "roundrectangle 16,3 19,16 1,1" -draw "roundrectangle 20,6 23,18 1,1" \
  -draw "polygon 4,15 7,13 10,17 9,20" \
  -draw "roundrectangle 8,13 23,27 4,4" -stroke white -draw "line 9,14 22,14"
lens() {
  OUT=$1 draw -fill white -stroke black -strokewidth 2 -draw "circle 12,12 12,4" \
    -strokewidth 4 -draw "line 18,18 28,28" -strokewidth 2 "${@:2}"
}
lens bitmap/5116.bmp -draw "line 8,12 16,12" -draw "line 12,8 12,16"
lens bitmap/5114.bmp -draw "line 8,12 16,12"
OUT=bitmap/5115.bmp draw -stroke black -strokewidth 1 -fill white \
  -draw "polygon 2,29 3,26 16,13 19,16 6,29 3,30" \
  -fill black -draw "polygon 15,11 21,17 23,15 17,9" -draw "circle 24,8 24,3"
