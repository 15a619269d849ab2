#!/bin/sh
# Regenerates the effect-module fixtures in this folder: the module icons with
# ImageMagick 6 (always /usr/bin/convert) and the Japanese description text with iconv.
set -eu
cd "$(dirname "$0")"
CONVERT=/usr/bin/convert

# 24 x 24 icon, 24 bits: white field, a black pixel at (0, 0), a pixel with green 128 at
# (1, 0) and a black 4 x 4 square at (10, 10) to (13, 13).
"$CONVERT" -size 24x24 xc:white \
    -fill black -draw "point 0,0" \
    -fill "rgb(0,128,0)" -draw "point 1,0" \
    -fill black -draw "rectangle 10,10 13,13" \
    -type truecolor BMP3:icon24.bmp

# Plain fields: all black, all white, and all green 128 (which turns into grey 127).
"$CONVERT" -size 24x24 xc:black -type truecolor BMP3:black24.bmp
"$CONVERT" -size 24x24 xc:white -type truecolor BMP3:white24.bmp
"$CONVERT" -size 6x6 xc:"rgb(0,128,0)" -type truecolor BMP3:green6.bmp

# 3 x 3 icon, 1 bit: a white field with a black centre.
"$CONVERT" -size 3x3 xc:white -fill black -draw "point 1,1" -type bilevel BMP3:icon3_1bit.bmp

# "Amp simulator" in Japanese, Shift-JIS (the DOS Japanese code page).
printf '%s' 'アンプシミュレーター' | iconv -f UTF-8 -t CP932 > text_ja.sjis
