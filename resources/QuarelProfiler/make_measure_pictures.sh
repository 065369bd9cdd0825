#!/bin/bash
# Draws the pictures of how each display instrument sits on the screen
# (ImageMagick), 24-bit TIFF ("TIFFDATA"), 160 x 120. Run once; the results
# are committed.
#   607  the Delmo on its suction cups      608  the Quarel sensor puck
#   609  the LCD sensor hanging on its cord 610  the Marvolin
#   611  the Iriset in its screen holder    628  the Fenik
set -e
cd "$(dirname "$0")"
T=$(mktemp -d)
trap 'rm -rf $T' EXIT
tif() { convert "$1" -alpha off -type TrueColor -depth 8 -compress lzw "$2"; }

# A monitor: bezel, a dark screen, a stand; the cord runs over the top.
screen() {
  convert -size 160x120 xc:"#f4f4f4" \
    -fill "#c9ccd2" -stroke "#6c717b" -strokewidth 1 -draw "roundrectangle 8,4 152,100 5,5" \
    -fill "#2c3440" -stroke none -draw "rectangle 16,11 144,92" \
    -fill "#9aa0aa" -draw "polygon 66,100 94,100 100,112 60,112" \
    -fill "#7f858f" -draw "rectangle 48,112 112,116" \
    -fill none -stroke "#20242a" -strokewidth 2 -draw "bezier 80,2 86,-6 96,-2 110,0" "$1"
}

draw() { # out primitives
  screen $T/s.png
  convert $T/s.png "${@:2}" $T/o.png
  tif $T/o.png "$1"
}

# Delmo: a grey puck with three suction cups.
draw tiffdata/607.tif -fill none -stroke "#20242a" -strokewidth 2 -draw "line 80,0 80,34" \
  -fill "#b7d3e6" -stroke "#5d7f96" -strokewidth 1 -draw "circle 62,38 62,32" -draw "circle 98,38 98,32" -draw "circle 80,70 80,64" \
  -fill "#8b9098" -stroke "#3c4048" -draw "circle 80,50 80,30" -fill "#e1e3e6" -draw "circle 80,50 80,42"
# Quarel sensor: a round puck.
draw tiffdata/608.tif -fill none -stroke "#20242a" -strokewidth 2 -draw "line 80,0 80,32" \
  -fill "#e7e9ec" -stroke "#3c4048" -strokewidth 1 -draw "circle 80,52 80,32" -fill "#5a8fc5" -draw "circle 80,52 80,46"
# LCD sensor: a flat sensor hanging from its counterweight over the bezel.
draw tiffdata/609.tif -fill "#3c4048" -stroke none -draw "roundrectangle 72,0 88,10 2,2" \
  -fill none -stroke "#20242a" -strokewidth 2 -draw "line 80,10 80,34" \
  -fill "#f0f1f3" -stroke "#3c4048" -strokewidth 1 -draw "roundrectangle 64,34 96,70 6,6" -fill "#6fa86a" -draw "circle 80,52 80,47"
# Marvolin: a rectangular head with a window.
draw tiffdata/610.tif -fill none -stroke "#20242a" -strokewidth 2 -draw "line 80,0 80,30" \
  -fill "#4c5360" -stroke "#1e2228" -strokewidth 1 -draw "roundrectangle 60,30 100,74 4,4" -fill "#d9c27a" -draw "rectangle 72,44 88,60"
# Iriset: a long body in its screen holder.
draw tiffdata/611.tif -fill "#a9adb5" -stroke "#3c4048" -strokewidth 1 -draw "rectangle 54,26 106,30" \
  -fill "#eceef1" -draw "roundrectangle 66,14 94,78 8,8" -fill "#c04a3a" -draw "rectangle 72,22 88,28" -fill "#3c4048" -draw "circle 80,66 80,62"
# Fenik: a small round sensor with a lens ring.
draw tiffdata/628.tif -fill none -stroke "#20242a" -strokewidth 2 -draw "line 80,0 80,38" \
  -fill "#f2a33a" -stroke "#5c3a10" -strokewidth 1 -draw "circle 80,54 80,38" -fill "#2c2c2c" -draw "circle 80,54 80,47" -fill "#6b8fb8" -draw "circle 80,54 80,51"
