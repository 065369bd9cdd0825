#!/bin/bash
# Draws QuarelProfiler's pictures (ImageMagick) and packs them the way the
# program reads them. Run once; the results are committed.
#   bitmap/<id>.bmp     plain 24-bit BMP ("BITMAP")
#   gzdata/<id>.bmp.gz  one gzip member holding a BMP; the header's time field
#                       carries the unpacked size ("GZDATA")
#   tiffdata/<id>.tif   TIFF pictures ("TIFFDATA")
set -e
cd "$(dirname "$0")"
F=DejaVu-Sans-Bold
T=$(mktemp -d)
trap 'rm -rf $T' EXIT

bmp() { convert "$1" -alpha off -type TrueColor BMP3:"$2"; }

gz() { # bmp -> gzdata with the size in the time field
  python3 - "$1" "$2" <<'PY'
import gzip, sys
data = open(sys.argv[1], 'rb').read()
open(sys.argv[2], 'wb').write(gzip.compress(data, compresslevel=9, mtime=len(data)))
PY
}

# Task buttons of the home page: 64x64, four states each
# (normal, selected, focused, hover) = ids base, base+1, base+3, base+2.
task() { # base glyph-draw-commands colour
  local base=$1 draw=$2 col=$3
  for state in normal selected hover focused; do
    local bg1 bg2 ring="none" off=0
    case $state in
      normal)   bg1=$col; bg2=white ;;
      selected) bg1=$col; bg2=$col; off=2 ;;
      hover)    bg1=$col; bg2="#fff6d0" ;;
      focused)  bg1=$col; bg2=white; ring="#1e3c8c" ;;
    esac
    convert -size 64x64 xc:white \
      \( -size 56x56 gradient:"$bg2"-"$bg1" \) -geometry +$((4+off))+$((4+off)) -composite \
      -fill none -stroke "#30507a" -strokewidth 2 -draw "roundrectangle $((4+off)),$((4+off)) $((59+off)),$((59+off)) 8,8" \
      -stroke "$ring" -strokewidth 2 -draw "roundrectangle 1,1 62,62 10,10" \
      -stroke "#1b2a44" -strokewidth 2 -fill "#ffffff" -draw "translate $off,$off $draw" \
      $T/t.png
    case $state in
      normal) id=$base ;; selected) id=$((base+1)) ;; hover) id=$((base+2)) ;; focused) id=$((base+3)) ;;
    esac
    bmp $T/t.png bitmap/$id.bmp
  done
}
# display: a monitor
task 211 "rectangle 14,16 50,40 line 32,40 32,47 line 22,48 42,48" "#6fa8dc"
# input: a scanner with a lid and a light bar
task 215 "rectangle 12,26 52,44 line 12,22 52,22 fill #f6d55c rectangle 16,32 48,36" "#93c47d"
# printer: paper, body, tray
task 219 "rectangle 20,12 44,26 rectangle 12,26 52,42 rectangle 20,38 44,52" "#e69138"
# editor: a curve on axes
task 223 "line 14,50 50,50 line 14,50 14,14 fill none bezier 14,50 26,20 38,44 50,14" "#8e7cc3"

# Navigation buttons 24x24: normal, selected, focused, disabled.
nav() { # ids(4) draw
  local ids=($1 $2 $3 $4) draw=$5 i=0
  for state in normal selected focused disabled; do
    local fill="#2f5d9e" bg=white edge="#7f9cc7" off=0
    case $state in
      selected) fill="#16345e"; bg="#dfe8f5"; off=1 ;;
      focused) edge="#16345e" ;;
      disabled) fill="#b8b8b8"; edge="#d0d0d0" ;;
    esac
    convert -size 24x24 xc:white -fill "$bg" -stroke "$edge" -strokewidth 1 -draw "roundrectangle 0,0 23,23 5,5" \
      -stroke none -fill "$fill" -draw "translate $off,$off $draw" $T/n.png
    bmp $T/n.png bitmap/${ids[$i]}.bmp
    i=$((i+1))
  done
}
nav 233 235 237 239 "polygon 8,5 18,12 8,19"               # Next
nav 245 247 248 246 "polygon 16,5 6,12 16,19"              # Back
nav 229 230 231 232 "polygon 12,4 4,12 7,12 7,19 17,19 17,12 20,12"  # Home

# View backgrounds: normal (130) and measuring (632), stretched over the form.
convert -size 466x328 xc:white \
  \( -size 466x44 gradient:"#dde7f4"-white \) -geometry +0+0 -composite \
  \( -size 58x328 gradient:"#c7d7ee"-"#eef3fa" \) -geometry +0+0 -composite \
  -font $F -pointsize 11 -fill "#9fb4d4" -annotate +6+315 "Quarel" $T/bg.png
bmp $T/bg.png $T/130.bmp; gz $T/130.bmp gzdata/130.bmp.gz
convert -size 466x328 xc:"#7a7a7a" -fill "#6a6a6a" -draw "rectangle 0,0 58,328" $T/m.png
bmp $T/m.png $T/632.bmp; gz $T/632.bmp gzdata/632.bmp.gz

# Splash (151): 461x382, texts are drawn over it by the program (version at
# the top right, notices in the light lower part).
convert -size 461x382 xc:"#f4f7fc" \
  \( -size 461x230 gradient:"#1e3c72"-"#6fa8dc" \) -geometry +0+0 -composite \
  -fill "#f4f7fc" -draw "rectangle 330,0 461,110" \
  -fill "#ffffff" -font $F -pointsize 40 -annotate +24+92 "Quarel" \
  -font DejaVu-Sans -pointsize 22 -annotate +26+124 "PROFILER" \
  -fill none -stroke "#f6d55c" -strokewidth 3 -draw "bezier 24,200 150,140 300,230 437,140" \
  -stroke "#e06666" -draw "bezier 24,215 150,160 300,245 437,165" \
  -stroke "#93c47d" -draw "bezier 24,228 150,180 300,258 437,190" \
  -stroke none -fill "#2f5d9e" -draw "rectangle 0,230 461,233" $T/s.png
bmp $T/s.png $T/151.bmp; gz $T/151.bmp gzdata/151.bmp.gz

# A 32-bit picture with transparent corners for the picture buttons (613).
convert -size 48x48 xc:none -fill "#2f5d9e" -draw "circle 24,24 24,4" -fill white -draw "polygon 18,14 34,24 18,34" \
  -depth 8 -define tiff:alpha=unassociated -compress lzw tiffdata/613.tif
