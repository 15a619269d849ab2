#!/bin/sh
# Regenerates the BMP fixtures in this folder with ImageMagick 6 (always /usr/bin/convert).
# The palette, 24-bit and 32-bit files use the 40-byte BMP3 header, so that the colour
# table directly follows it. The 16-bit files need channel masks, which ImageMagick writes
# only with its larger header; the masks then sit at the same offset (54) inside it.
# Every width is odd so that each row carries padding.
set -eu
cd "$(dirname "$0")"
CONVERT=/usr/bin/convert
src=$(mktemp -d)
trap 'rm -rf "$src"' EXIT

# 11 x 3, black and white (1 = black).
cat >"$src/bits.pbm" <<'EOF'
P1
11 3
0 1 0 1 0 1 0 1 0 1 0
1 1 1 1 1 1 1 1 0 0 0
0 0 0 0 0 0 0 0 1 1 1
EOF

# 5 x 3 with 11 colours: small enough for a 4-bit colour table.
cat >"$src/few.ppm" <<'EOF'
P3
5 3
255
255 0 0     0 255 0     0 0 255     255 255 255   0 0 0
255 255 0   0 255 255   255 0 255   128 128 128   64 64 64
128 0 0     0 128 0     0 0 128     255 0 0       0 0 0
EOF

# 7 x 3 with 21 colours whose channels are 0, 64, 128 or 255: too many for 4 bits. In the
# 16-bit files ImageMagick keeps the top bits of each channel, so a reader gets back 0, 56,
# 120 and 248.
cat >"$src/many.ppm" <<'EOF'
P3
7 3
255
255 0 0     0 255 0     0 0 255     255 255 255   0 0 0       64 128 255    128 64 0
255 255 0   0 255 255   255 0 255   64 64 64      128 128 128 255 128 64    0 64 128
64 0 0      0 64 0      0 0 64      128 0 0       0 128 0     0 0 128       64 255 128
EOF

# 3 x 2 with alpha.
cat >"$src/alpha.txt" <<'EOF'
# ImageMagick pixel enumeration: 3,2,255,srgba
0,0: (255,0,0,255)
1,0: (0,255,0,128)
2,0: (0,0,255,0)
0,1: (255,255,255,255)
1,1: (0,0,0,255)
2,1: (64,128,255,64)
EOF

"$CONVERT" "$src/bits.pbm" -type bilevel -compress none BMP3:bmp1_11x3.bmp
"$CONVERT" "$src/few.ppm" -type palette -compress none BMP3:bmp4_5x3.bmp
"$CONVERT" "$src/many.ppm" -type palette -compress none BMP3:bmp8_7x3.bmp
"$CONVERT" "$src/many.ppm" -define bmp:subtype=RGB555 BMP:bmp16_555_7x3.bmp
"$CONVERT" "$src/many.ppm" -define bmp:subtype=RGB565 BMP:bmp16_565_7x3.bmp
"$CONVERT" "$src/many.ppm" -type truecolor BMP3:bmp24_7x3.bmp
"$CONVERT" "txt:$src/alpha.txt" -define bmp3:alpha=true BMP3:bmp32_3x2.bmp
