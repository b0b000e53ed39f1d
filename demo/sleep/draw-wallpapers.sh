#!/bin/sh
# Draws the demo sleep pictures (600x800, grey levels for e-ink) next to
# this script. Run once with ImageMagick; the pictures are committed.
set -e
cd "$(dirname "$0")"
font=/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf

# A crescent moon and a few stars in a night-grey sky.
convert -size 600x800 xc:gray25 \
  -fill gray95 -draw "circle 300,300 300,150" \
  -fill gray25 -draw "circle 360,260 360,120" \
  -fill gray85 -draw "circle 120,140 120,134" -draw "circle 480,520 480,526" \
  -draw "circle 90,560 90,565" -draw "circle 520,120 520,125" \
  -font "$font" -pointsize 44 -fill white -gravity south \
  -annotate +0+120 "Sleeping" \
  -colorspace Gray -depth 8 -strip moon.png

# Rings around a dot, like ripples on still water.
convert -size 600x800 xc:white -fill none -stroke gray25 -strokewidth 6 \
  -draw "circle 300,400 300,380" -draw "circle 300,400 300,320" \
  -draw "circle 300,400 300,240" -draw "circle 300,400 300,160" \
  -draw "circle 300,400 300,80" \
  -stroke none -fill gray25 -draw "circle 300,400 300,392" \
  -colorspace Gray -depth 8 -strip ripples.png

# A stack of books with a title line.
convert -size 600x800 xc:gray92 -stroke gray15 -strokewidth 3 \
  -fill gray40 -draw "rectangle 150,520 450,580" \
  -fill gray70 -draw "rectangle 170,460 430,520" \
  -fill gray55 -draw "rectangle 140,400 460,460" \
  -fill gray80 -draw "rectangle 190,340 410,400" \
  -stroke none -font "$font" -pointsize 36 -fill gray15 -gravity north \
  -annotate +0+160 "Back soon" \
  -colorspace Gray -depth 8 -quality 90 -strip books.jpg
