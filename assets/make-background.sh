#!/usr/bin/env bash
# Makes assets/background.jpg, the project's own 500 x 300 picture, with ImageMagick alone:
# the tiled floor of a swimming pool in mid-tone blues with light grout lines, a near-black
# lane marking and a near-white sunlit patch, mottled by a seeded plasma so ripples show on
# texture as well as on edges. Same licence as the project (see LICENSE).
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Blue floor, mottled.
convert -size 500x300 -seed 2026 plasma:grey40-grey65 -colorspace gray -blur 0x3 "$work/mottle.png"
# Grout lines every 25 pixels, two pixels wide.
grout=""
for x in $(seq 0 25 499); do grout+="rectangle $x,0 $((x + 1)),299 "; done
for y in $(seq 0 25 299); do grout+="rectangle 0,$y 499,$((y + 1)) "; done
# A sunlit patch fading from near white in the top right corner.
convert -size 1000x1000 radial-gradient:'#fffff0'-'#000000' -crop 500x300+0+500 +repage "$work/sun.png"
convert -size 500x300 xc:'#2f86a8' "$work/mottle.png" -compose overlay -composite \
  -fill '#cfe6ea' -draw "$grout" \
  -fill '#080a10' -draw 'rectangle 0,137 499,161' -draw 'rectangle 70,40 94,256' \
  -draw 'rectangle 70,232 150,256' \
  "$work/sun.png" -compose screen -composite \
  -quality 92 -strip background.jpg
