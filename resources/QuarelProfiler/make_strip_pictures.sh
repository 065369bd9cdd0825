#!/bin/bash
# Draws the strip reading page's Target ID picture (bitmap/648, ImageMagick):
# a printed target with its identification code strip beside the patches,
# and the THRUM laid on the code strip, about to be drawn along it. Run
# once; the result is committed.
set -e
cd "$(dirname "$0")"
colours=("#00a0e0" "#e0007a" "#f5e100" "#202020" "#80c8f0" "#f080b8" "#faf08c" "#909090" "#40b060" "#d06020")
draw=""
# The patch columns of the sheet.
for col in 0 1 2 3 4 5 6 7; do
  for row in 0 1 2 3 4 5 6 7 8; do
    c=${colours[$(( (row * 3 + col * 7) % 10 ))]}
    x=$((118 + col * 14)); y=$((22 + row * 13))
    draw="$draw -fill '$c' -draw \"rectangle $x,$y $((x + 11)),$((y + 10))\""
  done
done
# The code strip: black and white and grey cells in a column of its own.
code=("#000000" "#ffffff" "#000000" "#808080" "#000000" "#ffffff" "#ffffff" "#000000" "#808080")
for row in 0 1 2 3 4 5 6 7 8; do
  y=$((22 + row * 13))
  draw="$draw -fill '${code[$row]}' -stroke '#606060' -draw \"rectangle 92,$y 103,$((y + 10))\" -stroke none"
done
eval convert -size 240x150 "xc:'#f0f0f0'" \
  -fill white -stroke "'#a0a0a0'" -draw "'rectangle 82,10 236,142'" -stroke none \
  $draw \
  -stroke "'#d01010'" -strokewidth 2 -fill none -draw "'rectangle 88,18 107,141'" -strokewidth 1 -stroke none \
  -fill "'#3c4650'" -draw "'roundrectangle 14,46 84,98 10,10'" \
  -fill "'#5a6670'" -draw "'roundrectangle 20,52 70,92 6,6'" \
  -fill "'#c8d0d8'" -draw "'rectangle 78,62 96,82'" \
  -fill "'#d01010'" -draw "'polygon 52,104 62,104 62,122 70,122 57,136 44,122 52,122'" \
  -alpha off -type TrueColor BMP3:bitmap/648.bmp
