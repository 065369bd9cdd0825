#!/bin/bash
# Draws the curve-editing page's link picture (ImageMagick), 24-bit TIFF
# ("TIFFDATA"). Run once; the result is committed.
#   618  two interlocked chain links, 22 x 12, on white
set -e
cd "$(dirname "$0")"
T=$(mktemp -d)
trap 'rm -rf $T' EXIT
convert -size 22x12 xc:white -fill none -stroke "#1b2a44" -strokewidth 2 \
  -draw "roundrectangle 1,2 12,9 4,4" -stroke "#4a5d7e" -draw "roundrectangle 9,2 20,9 4,4" $T/l.png
convert $T/l.png -alpha off -type TrueColor -depth 8 -compress lzw tiffdata/618.tif
