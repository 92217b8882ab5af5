#!/bin/sh
# Rasterises icon.svg into the page icon, the PNG icon and the Windows icon.
# Needs rsvg-convert (librsvg2-bin), ImageMagick and icotool (icoutils).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# One PNG per size, drawn from the vector source, written as plain 8-bit RGBA.
render() {
  rsvg-convert -w "$1" -h "$1" "$here/icon.svg" -o "$tmp/raw-$1.png"
  convert "$tmp/raw-$1.png" -strip -define png:exclude-chunks=date,time "PNG32:$2"
}

for size in 16 24 32 48 64 128 256 512; do
  render "$size" "$tmp/$size.png"
done

cp "$tmp/512.png" "$here/../ui/app-icon.png"
cp "$tmp/512.png" "$here/icon.png"

# 16 to 128 as 32-bit images with alpha; 256 stored as PNG.
icotool -c -b 32 -o "$here/icon.ico" \
  "$tmp/16.png" "$tmp/24.png" "$tmp/32.png" "$tmp/48.png" "$tmp/64.png" "$tmp/128.png" \
  --raw="$tmp/256.png"
