#!/bin/bash
# Draws the editor frame's tool-bar pictures (ImageMagick): one strip of
# 16 x 16 buttons per tool bar, in button order without separators, plain
# 24-bit BMP ("BITMAP"). Run once; the results are committed.
#   129  Back, Open Image, Save Image As, Save Profile As, Print, Grabber,
#        Zoom In, Pick Color, Split, Pixel Info, Lightness and Saturation
#        Curves, Output Curves, Selective Color Edit, Fine Tune, White Point
#   133  as 129 without Selective Color Edit and Fine Tune
#   134  as 133 with the two tables' curves in place of the two curve buttons
set -e
cd "$(dirname "$0")"
T=$(mktemp -d)
trap 'rm -rf $T' EXIT
BG="#c0c0c0"
pic() { convert -size 16x16 xc:"$BG" -strokewidth 1 "$@"; }

pic -fill "#2a6a2a" -stroke none -draw "polygon 2,8 8,2 8,5 14,5 14,11 8,11 8,14" $T/back.png
pic -fill "#e8c860" -stroke "#7a5a10" -draw "polygon 1,4 6,4 7,5 14,5 14,13 1,13" \
  -fill "#f4e0a0" -draw "polygon 3,7 15,7 13,13 1,13" $T/open.png
pic -fill "#3050a0" -stroke "#102050" -draw "rectangle 2,2 13,13" -fill white -stroke none \
  -draw "rectangle 4,2 11,6" -fill "#c04040" -draw "rectangle 5,9 10,13" $T/saveimage.png
pic -fill "#3050a0" -stroke "#102050" -draw "rectangle 2,2 13,13" -fill white -stroke none \
  -draw "rectangle 4,2 11,6" -fill "#40a040" -draw "circle 8,11 8,9" $T/saveprofile.png
pic -fill "#909090" -stroke "#303030" -draw "rectangle 1,7 14,12" -fill white \
  -draw "rectangle 4,2 11,7" -draw "rectangle 4,11 11,14" $T/print.png
pic -fill "#f0c8a0" -stroke "#603010" -draw "roundrectangle 3,6 12,14 2,2" \
  -draw "line 5,6 5,2" -draw "line 7,6 7,1" -draw "line 9,6 9,2" -draw "line 11,7 11,4" $T/grab.png
pic -fill "#e0f0ff" -stroke "#202020" -draw "circle 6,6 6,1" -draw "line 9,9 14,14" \
  -draw "line 3,6 9,6" -draw "line 6,3 6,9" $T/zoomin.png
pic -stroke "#202020" -fill "#a0a0a0" -draw "polygon 9,3 12,6 5,13 2,14 3,11" \
  -fill "#404040" -draw "rectangle 10,1 14,5" $T/pick.png
pic -fill "#6080c0" -stroke none -draw "rectangle 1,2 6,13" -fill "#c06060" -draw "rectangle 9,2 14,13" \
  -stroke black -draw "line 7,1 7,14" -draw "line 8,1 8,14" $T/split.png
pic -fill "#2040c0" -stroke none -draw "circle 8,8 8,1" -fill white -draw "rectangle 7,7 8,12" \
  -draw "rectangle 7,3 8,4" $T/info.png
pic -fill white -stroke "#404040" -draw "rectangle 1,1 14,14" -fill none -stroke "#c02020" \
  -draw "bezier 2,13 6,12 9,4 13,2" $T/incurves.png
pic -fill white -stroke "#404040" -draw "rectangle 1,1 14,14" -fill none -stroke "#2040c0" \
  -draw "bezier 2,13 3,6 10,9 13,2" $T/outcurves.png
pic -fill "#e03030" -stroke none -draw "circle 6,6 6,2" -fill "#30b030" -draw "circle 10,6 10,2" \
  -fill "#3050e0" -draw "circle 8,10 8,6" $T/selective.png
pic -fill none -stroke "#202020" -draw "line 3,2 3,14" -draw "line 8,2 8,14" -draw "line 13,2 13,14" \
  -fill "#d08020" -draw "rectangle 1,9 5,11" -draw "rectangle 6,4 10,6" -draw "rectangle 11,7 15,9" $T/finetune.png
pic -fill white -stroke "#404040" -draw "circle 8,8 8,2" -fill "#f8f8c0" -stroke none -draw "circle 8,8 8,5" $T/whitepoint.png
pic -fill white -stroke "#404040" -draw "rectangle 1,1 14,14" -fill none -stroke "#c02020" \
  -draw "bezier 2,13 6,12 9,4 13,2" -stroke "#808080" -draw "line 2,7 13,7" $T/bothin.png
pic -fill white -stroke "#404040" -draw "rectangle 1,1 14,14" -fill none -stroke "#2040c0" \
  -draw "bezier 2,13 3,6 10,9 13,2" -stroke "#808080" -draw "line 7,2 7,13" $T/bothout.png

strip() {
  local out=$1
  shift
  local files=()
  for n in "$@"; do files+=("$T/$n.png"); done
  convert "${files[@]}" +append -alpha off -type TrueColor BMP3:"$out"
}
strip bitmap/129.bmp back open saveimage saveprofile print grab zoomin pick split info \
  incurves outcurves selective finetune whitepoint
strip bitmap/133.bmp back open saveimage saveprofile print grab zoomin pick split info \
  incurves outcurves whitepoint
strip bitmap/134.bmp back open saveimage saveprofile print grab zoomin pick split info \
  bothin bothout whitepoint
