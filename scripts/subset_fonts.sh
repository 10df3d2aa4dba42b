#!/usr/bin/env bash
# Remakes the icon and Arabic fonts under ui/fonts from Debian's font packages: each is a subset
# of a freely licensed font holding only the characters the page draws with it (see the font
# table in ui/styles/tokens.css and third_party/fonts/README.md). Run it after a screen gains a
# new icon character, then commit the changed files. Not part of the build: the subsets are
# committed, so the build needs neither fontTools nor the Noto packages.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="$here/ui/fonts"

bash "$here/scripts/install_debs.sh" python3-fonttools python3-brotli fonts-noto-core fonts-noto-ui-core \
  fonts-noto-color-emoji

noto=/usr/share/fonts/truetype/noto
# Debian's own interpreter: the fontTools module comes from python3-fonttools.
subset() {
  local source="$1" target="$2" unicodes="$3" features="$4"
  /usr/bin/python3 -m fontTools.subset "$source" --unicodes="$unicodes" \
    --layout-features="$features" --name-IDs=0,1,2,3,4,5,6,13,14 --flavor=woff2 \
    --output-file="$out/$target"
}

# Text-presentation icons, drawn in the colour of their control.
# U+2316 keypad, U+232B backspace, U+260F telephone, U+2715 dismiss, U+2716 decline.
subset "$noto/NotoSansSymbols2-Regular.ttf" NotoSansSymbols2-icons.woff2 2316,232B,260F,2715,2716 ''
# U+2190 back, U+21AA forward, U+21BB sync, U+2921 compact bar, U+2922 expand.
subset "$noto/NotoSansMath-Regular.ttf" NotoSansMath-icons.woff2 2190,21AA,21BB,2921,2922 ''
# Colour icons (the emoji presentation of the navigation, call and list icons); the variation
# table keeps the emoji selector U+FE0F after U+2699 and U+23F8 on their pictures.
subset "$noto/NotoColorEmoji.ttf" NotoColorEmoji-icons.woff2 \
  23F8,2699,FE0F,1F464,1F465,1F4CB,1F4E4,1F4E5,1F4F2,1F4FC,1F507,1F508,1F50A,1F5D1 '*'
# Arabic: the whole Arabic block with the joining controls, and every shaping feature.
subset "$noto/NotoSansArabicUI-Regular.ttf" NotoSansArabicUI-400.woff2 0600-06FF,200C-200F '*'
subset "$noto/NotoSansArabicUI-Bold.ttf" NotoSansArabicUI-700.woff2 0600-06FF,200C-200F '*'
ls -l "$out"
