#!/usr/bin/env bash
# contact-sheet.sh GRAPHICS_DIR OUT.png
#
# One picture of every bitmap with its file name, on a dark ground and
# scaled up twice (without smoothing) so that lettering and shapes can be
# judged by eye.
set -euo pipefail

if [ $# -ne 2 ]; then
    echo "usage: $0 GRAPHICS_DIR OUT.png" >&2
    exit 2
fi
graphics=$1
out=$2

for tool in convert montage; do
    if ! command -v "$tool" >/dev/null; then
        echo "contact-sheet: ImageMagick's $tool is missing (apt-get install imagemagick)" >&2
        exit 1
    fi
done
shopt -s nullglob
files=("$graphics"/*.bmp)
if [ ${#files[@]} -eq 0 ]; then
    echo "contact-sheet: no bitmaps in $graphics" >&2
    exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Scale first, so that every tile is labelled with the name of its file.
for f in "${files[@]}"; do
    convert "$f" -filter point -resize 200% "$work/$(basename "$f").png"
done

mkdir -p "$(dirname "$out")"
montage -label '%t' "$work"/*.png \
    -background '#26262e' -fill '#e0e0e0' -font Liberation-Sans -pointsize 14 \
    -tile 4x -geometry '1036x84+14+10>' \
    "$out"
echo "contact sheet: $out"
