#!/bin/bash
# Draws the display workflow's read-out pictures (ImageMagick), 24-bit TIFF
# ("TIFFDATA"). Run once; the results are committed.
#   173  the read-out scale, 192 x 22: ends 0..9 and 182..191 keep their
#        shape, the trough (rows 2..15) is where bands are pasted
#   615  the luminance scale (dark to light trough), same geometry
#   172  the marker, white is transparent; 616 the disabled marker
#   604, 605, 606  blue, red and green ideal bands
#   621, 622, 623  room-lighting bands (dim, bright, other)
set -e
cd "$(dirname "$0")"
T=$(mktemp -d)
trap 'rm -rf $T' EXIT
tif() { convert "$1" -alpha off -type TrueColor -depth 8 -compress lzw "$2"; }

scale() { # out trough-fill
  convert -size 192x22 xc:white \( -size 180x14 "$2" \) -geometry +6+2 -composite \
    -fill none -stroke "#5f6f86" -strokewidth 1 -draw "roundrectangle 5,1 186,16 4,4" \
    -stroke "#8796ab" -draw "line 10,17 10,19 line 53,17 53,19 line 96,17 96,20 line 139,17 139,19 line 182,17 182,19" \
    $T/s.png
  tif $T/s.png "$1"
}
scale tiffdata/173.tif "gradient:#f2f4f8-#d9dee7"
convert -size 192x22 xc:white \( -size 14x180 gradient:"#f6f6f6"-"#303030" -rotate 90 \) -geometry +6+2 -composite \
  -fill none -stroke "#5f6f86" -strokewidth 1 -draw "roundrectangle 5,1 186,16 4,4" \
  -stroke "#8796ab" -draw "line 10,17 10,19 line 53,17 53,19 line 96,17 96,20 line 139,17 139,19 line 182,17 182,19" \
  $T/l.png
tif $T/l.png tiffdata/615.tif

marker() { # out fill
  convert +antialias -size 11x9 xc:white -fill "$2" -stroke "#1b2a44" -strokewidth 1 \
    -draw "polygon 5,0 10,8 0,8" $T/m.png
  tif $T/m.png "$1"
}
marker tiffdata/172.tif "#2f5d9e"
marker tiffdata/616.tif "#b8b8b8"

band() { # out colour
  convert -size 16x13 gradient:"$2"-"$3" $T/b.png
  tif $T/b.png "$1"
}
band tiffdata/604.tif "#8fb4ec" "#4f7fd0"
band tiffdata/605.tif "#f0a0a0" "#d85a5a"
band tiffdata/606.tif "#a8dca0" "#5fb253"
band tiffdata/621.tif "#cfd8e8" "#9fb0cc"
band tiffdata/622.tif "#fbe7a1" "#f0c84a"
band tiffdata/623.tif "#d8c8ec" "#a890d0"
