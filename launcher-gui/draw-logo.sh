#!/usr/bin/env bash
# Draws the windowed launcher's logo, launcher-gui/logo.png, which is built
# into tavir-launcher-gui.
#
# Usage: draw-logo.sh [OUTPUT.png]   (default: logo.png beside this script)
#
# The picture is 512 x 256, 8-bit RGBA (PNG colour type 6): an emblem centred
# on a fully transparent background. A dark navy crest (a wide cartouche with
# concave sides that end in points, and a raised point at the top and bottom
# centre) sits in a gold frame: a bevelled outer band, a thin inner line,
# scrolls curling out of the four shoulders, rivets, diamond finials at the
# side points and a small sapphire at the top. On the crest, in bevelled gold
# capitals with a dark outline and drop shadow, the server's name "TAVIR"
# above the game's initials "WoW", parted by a small divider.
#
# The window shows the logo anywhere from about 420 x 210 up to a maximised
# window, so the shapes are bold and smooth and there is no texture or noise.
# Everything is drawn here from plain shapes and a free font. Drawing happens
# at four times the final size and is averaged down, which gives clean
# anti-aliased edges.
#
# Depends on these Debian packages only:
#   imagemagick       convert (ImageMagick 6, Q16); works under Debian's
#                     default security policy (no MVG or @file input)
#   fonts-urw-base35  the font P052 Bold, a free Palatino-style serif
#   gawk or mawk      awk, for a little arithmetic
#
# The output is deterministic: nothing random, and the PNG carries no
# timestamps or other metadata (-strip, png:exclude-chunks=date,time).
# Set CONVERT to use another convert binary.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
out=${1:-$here/logo.png}

IM=${CONVERT:-convert}
FONT=P052-Bold
if ! "$IM" -list font | grep "Font: $FONT\$" >/dev/null; then
  echo "draw-logo.sh: font $FONT not found (install fonts-urw-base35)" >&2
  exit 1
fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# Should ImageMagick spill its pixel cache to disk, it does so in here too.
export MAGICK_TMPDIR="$tmp"

# Work at 4x: 2048 x 1024. All coordinates below are in final-size units
# (512 x 256); the drawing commands scale them.
S=4
W=$((512 * S))
H=$((256 * S))
SIZE=${W}x${H}

calc() { awk "BEGIN { printf \"%d\", $1 }"; }
calc2() { awk "BEGIN { printf \"%.2f\", $1 }"; }

# new NAME 'MVG primitives': white shapes on black, in final-size units.
new() { "$IM" -size $SIZE xc:black -fill white -stroke none -draw "scale $S,$S $2" "$tmp/$1.miff"; }

# quad NAME: add the mirror images (left-right, top-bottom, both) of NAME.
quad() {
  "$IM" "$tmp/$1.miff" \( -clone 0 -flop \) \( -clone 0 -flip \) \( -clone 0 -flip -flop \) \
    -background black -compose lighten -flatten "$tmp/$1.miff"
}

# union OUT IN...: the union of grey masks.
union() {
  local o=$1; shift
  local args=()
  for m in "$@"; do args+=("$tmp/$m.miff"); done
  "$IM" "${args[@]}" -background black -compose lighten -flatten "$tmp/$o.miff"
}

# --- The crest's outline -------------------------------------------------
CREST='M 256,5
  C 270,15 284,20 306,20 L 420,20
  Q 444,20 452,38 Q 466,98 500,128 Q 466,158 452,218
  Q 444,236 420,236 L 306,236
  C 284,236 270,241 256,251
  C 242,241 228,236 206,236 L 92,236
  Q 68,236 60,218 Q 46,158 12,128 Q 46,98 60,38
  Q 68,20 92,20 L 206,20
  C 228,20 242,15 256,5 Z'
new crest "path '$CREST'"

# Distance from the outline inwards: 100 per high-res pixel, 400 per unit.
"$IM" "$tmp/crest.miff" -morphology Distance Euclidean:4 "$tmp/dist.miff"

# ramp A: 0 up to A units in from the outline, 1 beyond (one pixel soft).
ramp() { "$IM" "$tmp/dist.miff" -level "$(calc "$1*400")","$(calc "$1*400+100")" "$tmp/$2.miff"; }
ramp 9 in9
ramp 12.5 in12
ramp 14.5 in14
# The broad outer band: the crest minus everything 9 units in.
"$IM" "$tmp/crest.miff" "$tmp/in9.miff" -compose minus_src -composite "$tmp/frame.miff"
# The thin inner line, 12.5 to 14.5 units in.
"$IM" "$tmp/in12.miff" "$tmp/in14.miff" -compose minus_src -composite "$tmp/line.miff"

# --- Gold ornaments (drawn for the top left, then mirrored) --------------
# Scrolls that curl out of each shoulder of the crest into the empty corner.
"$IM" -size $SIZE xc:black -fill none -stroke white -strokewidth 5.5 \
  -draw "scale $S,$S stroke-linecap round stroke-linejoin round
  path 'M 68,27 C 58,12 40,8 30,14 C 22,19 24,30 32,32 C 38,33 41,28 38,25'
  path 'M 57,46 C 48,42 36,44 32,52 C 29,58 33,63 38,61'" "$tmp/scroll.miff"
new scrollend "circle 37.5,25.2 37.5,29.2  circle 38.3,60.6 38.3,64.6"
union scroll scroll scrollend
quad scroll
# Diamond finials on the side points.
new finial "path 'M 2,128 L 18,119 L 34,128 L 18,137 Z'"
quad finial
# Divider between the two lines of lettering: tapered bars, dots, a diamond.
new divider "
  path 'M 256,111 L 265,120 L 256,129 L 247,120 Z'
  path 'M 240,120 L 164,118.4 L 150,120 L 164,121.6 Z'
  path 'M 272,120 L 348,118.4 L 362,120 L 348,121.6 Z'
  circle 236,120 236,123  circle 276,120 276,123"
# Round setting for the sapphire at the top centre.
new setting "circle 256,20 256,29.5"

union goldmask frame line scroll finial divider setting

# Rivets: domed studs in dark sockets, on the band's centre line.
# rivets R: the three rivet circles of the top-left quarter, radius R.
rivets() {
  local r=$1
  printf 'circle %s,%s %s,%s  ' \
    75.2 27.7 75.2 "$(calc2 "27.7+$r")" \
    140 24.5 140 "$(calc2 "24.5+$r")" \
    45.5 92.5 45.5 "$(calc2 "92.5+$r")"
}
sock=$(rivets 4.2)
dome=$(rivets 3.2)
new socket "$sock"; quad socket
new rivet "$dome"; quad rivet

# --- Gold colouring -------------------------------------------------------
# Lookup from shade (dark to light) to metal colour.
"$IM" -size 1x1 xc:'#2a1804' xc:'#5e3c0e' xc:'#9a6a1e' xc:'#c9962f' \
  xc:'#e6bb52' xc:'#f6da86' xc:'#fff6d6' +append \
  -filter triangle -resize '256x1!' "$tmp/clut.miff"

# gild MASK OUT BLUR [TINT]: bevelled gold in the shape of MASK; TINT, if
# given, is a grey image that darkens (below 50%) or lightens the metal.
gild() {
  local mask=$1 outp=$2 blur=$3 tint=${4:-}
  local tintops=()
  [ -n "$tint" ] && tintops=("$tint" -compose overlay -composite)
  "$IM" "$tmp/$mask.miff" -blur 0x"$blur" -shade 120x40 -auto-level \
    ${tintops[@]+"${tintops[@]}"} \
    -sigmoidal-contrast 3,50% "$tmp/clut.miff" -clut \
    \( "$tmp/$mask.miff" -alpha off \) -compose copyopacity -composite "$tmp/$outp.miff"
}
gild goldmask gold $((2 * S))
gild rivet rivetgold $((2 * S))

# --- The dark field -------------------------------------------------------
# Deep navy, lighter towards the top and the centre, darker near the rim.
"$IM" -size $SIZE gradient:'#222e5c-#06080f' \
  \( -size $SIZE radial-gradient:'#34447e-#000000' -evaluate multiply 0.45 \) \
  -compose screen -composite \
  \( "$tmp/dist.miff" -level 0,$((36 * 400)) -evaluate pow 0.5 \) \
  -compose multiply -composite \
  \( "$tmp/crest.miff" -alpha off \) -compose copyopacity -composite "$tmp/field.miff"

# The sapphire: a deep blue stone with a highlight, in its gold setting.
new gem "circle 256,20 256,26.5"
"$IM" -size $SIZE xc:'#0a2a80' \
  -fill '#2f5fd8' -draw "scale $S,$S circle 256,21 256,25" \
  -fill '#7fa6ff' -draw "scale $S,$S circle 254.3,18.3 254.3,21" \
  -fill '#eef4ff' -draw "scale $S,$S circle 253.8,17.8 253.8,19.1" \
  \( "$tmp/gem.miff" -alpha off \) -compose copyopacity -composite "$tmp/gemlayer.miff"

# --- Lettering ------------------------------------------------------------
# "TAVIR" (letter-spaced capitals) above "WoW".
"$IM" -size $SIZE xc:black -fill white -font $FONT -gravity north \
  -kerning $((5 * S)) -pointsize $((82 * S)) -annotate +0+$((41 * S)) 'TAVIR' \
  -kerning $((2 * S)) -pointsize $((102 * S)) -annotate +0+$((128 * S)) 'WoW' \
  "$tmp/text.miff"
# Light at the top of each line of lettering, darker at its foot.
"$IM" -size 1x$H xc:gray50 -fx "
  u=j/$S; t=(u<116) ? (u-44)/56 : (u-132)/70;
  0.62 - 0.26*min(max(t,0),1)" -scale "$SIZE!" "$tmp/texttint.miff"
gild text textgold $((2 * S)) "$tmp/texttint.miff"
# Dark outline (3 units) and a soft drop shadow under the letters.
"$IM" "$tmp/text.miff" -negate -morphology Distance Euclidean:4 \
  -level $((3 * S * 100)),$((3 * S * 100 + 100)) -negate "$tmp/textout.miff"
"$IM" "$tmp/textout.miff" -roll +$((1 * S))+$((3 * S)) -blur 0x$((3 * S)) "$tmp/textshadow.miff"

# paint COLOUR MASK OUT: a layer of COLOUR shaped by MASK.
paint() { "$IM" -size $SIZE xc:"$1" \( "$tmp/$2.miff" -alpha off \) -compose copyopacity -composite "$tmp/$3.miff"; }
paint '#040302' textshadow shadowlayer
paint '#0b0805' textout outlinelayer
paint '#1a1006' socket socketlayer

# --- Assemble and average down --------------------------------------------
"$IM" -size $SIZE xc:none -compose over \
  "$tmp/field.miff" -composite \
  "$tmp/shadowlayer.miff" -composite \
  "$tmp/outlinelayer.miff" -composite \
  "$tmp/textgold.miff" -composite \
  "$tmp/gold.miff" -composite \
  "$tmp/socketlayer.miff" -composite \
  "$tmp/rivetgold.miff" -composite \
  "$tmp/gemlayer.miff" -composite \
  -filter box -resize 512x256 \
  -background black -alpha background \
  -strip -define png:exclude-chunks=date,time -define png:compression-level=9 \
  "PNG32:$out"
echo "wrote $out"
