#!/bin/sh
# Draws the Mirovel word mark: light lettering on a transparent ground, 1002 x 634,
# 8-bit RGBA. Needs ImageMagick and the DejaVu fonts from Debian
# (apt-get install imagemagick fonts-dejavu-core). The output carries no time stamps,
# so the same tools give the same file.
set -eu

out="${1:-$(dirname "$0")/../src/assets/logo-mirovel.png}"
font=/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf
[ -r "$font" ] || { echo "missing font: $font" >&2; exit 1; }

convert -size 1002x634 xc:none \
  -fill none -stroke '#f4f1ea' -strokewidth 6 \
  -draw 'polygon 501,60 571,130 501,200 431,130' \
  -fill '#f4f1ea' \
  -draw 'polygon 501,100 531,130 501,160 471,130' \
  -stroke none -fill '#f4f1ea' \
  -font "$font" -pointsize 196 -kerning 14 \
  -gravity center -annotate +0+60 'Mirovel' \
  -fill '#f4f1ea' -draw 'rectangle 301,520 701,524' \
  -strip -define png:exclude-chunks=date,time \
  "PNG32:$out"
