#!/bin/bash
# Draws the editor dialogs' small pictures (ImageMagick), plain 24-bit BMP
# ("BITMAP"). Run once; the results are committed.
#   738  Choose a Color: an eyedropper over a colour drop, 16 x 16
set -e
cd "$(dirname "$0")"
convert -size 16x16 xc:"#c0c0c0" -strokewidth 1 \
  -fill "#e04040" -stroke "#802020" -draw "circle 4,12 4,9" \
  -stroke "#202020" -fill "#a0a0a0" -draw "polygon 10,3 13,6 7,12 5,13 6,10" \
  -fill "#404040" -draw "rectangle 11,1 14,4" \
  -alpha off -type TrueColor BMP3:bitmap/738.bmp
