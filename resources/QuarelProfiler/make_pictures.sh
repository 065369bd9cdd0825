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

# Instrument pictures of the drivers' prompts, 200 x 190: 135 the spot
# instrument on its calibration bed, 136 the hand-held on its plate, 137/138
# the strip reader with its reflection / transparency reference, 146 the
# display colorimeter on a desk, 636 the Pimbar under its cover; 185-187 the
# table's sheet with anchor 1, 2 or 3 marked; 204 the table's Enter key.
scene() { convert -size 200x190 xc:"#eef2f7" -fill "#dfe5ee" -stroke none -draw "rectangle 0,150 200,190" \
  -stroke "#1b2a44" -strokewidth 2 "$@"; }
packed() { bmp $T/p.png $T/$1.bmp; gz $T/$1.bmp gzdata/$1.bmp.gz; }
scene -fill "#222222" -draw "roundrectangle 30,138 170,160 6,6" -fill white -draw "rectangle 50,132 150,146" \
  -fill "#5b6f8c" -draw "roundrectangle 60,40 140,128 18,18" -fill "#9fb4d4" -draw "circle 100,70 100,56" \
  -fill "#f6d55c" -draw "circle 100,118 100,112" $T/p.png; packed 135
scene -fill "#9a9a9a" -draw "roundrectangle 20,136 180,160 8,8" -fill white -draw "circle 100,148 100,140" \
  -fill "#3c4c66" -draw "ellipse 100,100 60,38 0,360" -fill "#6fa8dc" -draw "rectangle 80,80 120,92" $T/p.png; packed 136
strip() { # id fill-of-the-strip
  scene -fill "#4a5a74" -draw "roundrectangle 20,90 180,140 10,10" -fill "#222222" -draw "rectangle 30,112 170,118" \
    -fill "$2" -draw "rectangle 40,40 70,114" -fill "#e06666" -draw "rectangle 44,44 66,54" \
    -fill "#93c47d" -draw "rectangle 44,58 66,68" -fill "#6fa8dc" -draw "rectangle 44,72 66,82" $T/p.png; packed $1
}
strip 137 white
strip 138 "#cfe2f3"
scene -fill "#8e6c4a" -draw "rectangle 0,140 200,190" -fill "#2b2b2b" -draw "ellipse 90,124 54,18 0,360" \
  -fill "#444444" -draw "ellipse 90,116 54,18 0,360" -fill none -draw "bezier 144,116 170,100 180,60 196,40" $T/p.png; packed 146
scene -fill "#3c4c66" -draw "roundrectangle 30,90 170,130 8,8" -fill "#f4f7fc" -draw "rectangle 40,128 160,146" \
  -fill "#93c47d" -draw "circle 150,104 150,98" $T/p.png; packed 636
# The display instruments' calibration prompts: 147 the Marvolin on its
# white calibration plate, 150 the QuarelNIVOX puck on a desk, 629 the
# QuarelNIVOX Vorq (a slimmer puck with its diffuser arm) on a desk.
scene -fill "#9a9a9a" -draw "roundrectangle 24,134 176,160 6,6" -fill white -draw "rectangle 64,132 136,142" \
  -fill "#4a4f57" -draw "roundrectangle 58,52 142,132 10,10" -fill "#c9ced6" -draw "rectangle 70,64 130,84" \
  -fill "#e06666" -draw "circle 124,118 124,113" $T/p.png; packed 147
scene -fill "#8e6c4a" -draw "rectangle 0,140 200,190" -fill "#1f2a3a" -draw "ellipse 100,126 50,16 0,360" \
  -fill "#33455f" -draw "ellipse 100,116 50,16 0,360" -fill "#6fa8dc" -draw "ellipse 100,112 14,5 0,360" \
  -fill none -draw "bezier 150,116 172,96 180,64 196,44" $T/p.png; packed 150
scene -fill "#8e6c4a" -draw "rectangle 0,140 200,190" -fill "#2b2b2b" -draw "ellipse 96,128 44,12 0,360" \
  -fill "#d9d9d9" -draw "ellipse 96,120 44,12 0,360" -fill "#3c4c66" -draw "roundrectangle 126,96 170,104 3,3" \
  -fill none -draw "bezier 140,120 172,104 182,70 196,48" $T/p.png; packed 629
anchor() { # id x y of the marked patch
  local draw=(-fill white -stroke "#1b2a44" -strokewidth 1 -draw "rectangle 20,20 180,170")
  for r in 0 1 2 3 4 5; do for c in 0 1 2 3 4 5 6; do
    draw+=(-fill "#$(printf '%02x%02x%02x' $((60+r*30)) $((200-c*20)) $((120+c*15)))"
           -draw "rectangle $((30+c*20)),$((30+r*22)) $((46+c*20)),$((48+r*22))")
  done; done
  convert -size 200x190 xc:"#7a7a7a" "${draw[@]}" -fill none -stroke "#e00000" -strokewidth 2 \
    -draw "circle $2,$3 $(($2+12)),$3" -draw "line $(($2-16)),$3 $(($2+16)),$3" \
    -draw "line $2,$(($3-16)) $2,$(($3+16))" $T/p.png; packed $1
}
anchor 185 38 39
anchor 186 158 39
anchor 187 38 149
convert -size 40x24 xc:"#d9d9d9" -fill "#f4f4f4" -stroke "#555555" -strokewidth 1 -draw "roundrectangle 1,1 38,22 4,4" \
  -fill "#1b2a44" -stroke none -font DejaVu-Sans-Bold -pointsize 9 -annotate +6+15 "Enter" $T/k.png
bmp $T/k.png bitmap/204.bmp

# The THRUM status window: 647 its background (stretched over the window),
# 750 the THRUM on its white calibration plaque, 757 the battery on its
# charger (beside "Battery:"), 832/833 the Details button collapsed/expanded.
convert -size 464x400 gradient:"#f7f9fc"-"#dce5f2" \
  -fill "#eef3fa" -stroke none -draw "rectangle 0,0 463,56" \
  -stroke "#c3d0e4" -strokewidth 2 -draw "line 0,57 463,57" $T/b.png
bmp $T/b.png $T/647.bmp; gz $T/647.bmp gzdata/647.bmp.gz
scene -fill white -draw "rectangle 26,120 174,152" -fill "#d9d9d9" -draw "rectangle 26,150 174,156" \
  -fill "#3c4c66" -draw "roundrectangle 46,64 154,124 14,14" -fill "#6fa8dc" -draw "rectangle 62,76 108,92" \
  -fill "#222222" -draw "rectangle 56,118 144,124" -fill "#f6d55c" -draw "circle 134,84 134,78" $T/p.png; packed 750
convert -size 32x18 xc:white -fill "#93c47d" -stroke "#1b2a44" -strokewidth 1 -draw "roundrectangle 1,3 26,14 2,2" \
  -fill "#1b2a44" -draw "rectangle 27,6 29,11" -fill "#f6d55c" -stroke none -draw "polygon 14,4 9,10 13,10 11,14 18,7 14,7 16,4" \
  $T/c.png
bmp $T/c.png bitmap/757.bmp
for state in 832 833; do
  if [ $state = 832 ]; then tri="polygon 8,5 15,11 8,17"; else tri="polygon 5,8 17,8 11,15"; fi
  convert -size 22x22 xc:"#f4f4f4" -fill none -stroke "#7f9cc7" -strokewidth 1 -draw "roundrectangle 0,0 21,21 4,4" \
    -stroke none -fill "#2f5d9e" -draw "$tri" $T/d.png
  bmp $T/d.png bitmap/$state.bmp
done
