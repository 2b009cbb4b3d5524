#!/usr/bin/env bash
# Regenerates the menu media of the example project (backgrounds, highlight
# pictures and their description files). Needs ffmpeg (with drawtext) and
# python3; the files it writes are committed, so building the example does
# not need either.
set -euo pipefail
here=$(cd "$(dirname "$0")/../media" && pwd)
font=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf

# One 640x480 background per menu and language: a dark gradient, a heading
# and the button labels in the rows the projects' buttons use (x 200, y 150 +
# 70 k, 240 x 50). The main menus carry a short tone as menu audio.
background() {
  local name=$1 heading=$2 audio=$3
  shift 3
  local filter="drawtext=fontfile=$font:text='$heading':fontsize=40:fontcolor=white:x=(w-text_w)/2:y=60"
  local k=0
  for label in "$@"; do
    local y=$((150 + 70 * k))
    filter+=",drawbox=x=200:y=$y:w=240:h=50:color=0x203060@1:t=fill"
    filter+=",drawtext=fontfile=$font:text='$label':fontsize=26:fontcolor=0xe0e0e0:x=320-text_w/2:y=$((y + 12))"
    k=$((k + 1))
  done
  local inputs=(-f lavfi -i "gradients=s=640x480:c0=0x101828:c1=0x304060:d=3:speed=0.01:r=25")
  local maps=(-map 0:v)
  local codecs=(-c:v mpeg4 -vtag XVID -q:v 6 -g 25 -bf 0)
  if [ "$audio" = yes ]; then
    inputs+=(-f lavfi -i "sine=frequency=330:sample_rate=44100:duration=3")
    maps+=(-map 1:a)
    codecs+=(-c:a libmp3lame -b:a 64k -ac 2)
  fi
  ffmpeg -v error -y "${inputs[@]}" -t 3 -vf "$filter" "${maps[@]}" "${codecs[@]}" \
    -flags +bitexact -fflags +bitexact -threads 1 "$here/$name"
}

background menu_main_en.avi "Sample Disc" yes "Play" "Chapters" "Extra" "Resume"
background menu_main_fr.avi "Disque d’exemple" yes "Lecture" "Chapitres" "Suppléments" "Reprendre"
background menu_chapters_en.avi "Chapters" no "Opening" "Closing" "Back"
background menu_chapters_fr.avi "Chapitres" no "Ouverture" "Clôture" "Retour"
# The background of the automatic header menu: only a heading, the labels
# are drawn into its overlay.
background header_background.avi " " yes

# Highlight pictures: one full-frame 4-bit picture per button, a frame
# around that button's row (pixel 1) on a transparent ground (pixel 0).
python3 - "$here" <<'PY'
import struct, sys
here = sys.argv[1]
W, H = 640, 480

def picture(path, row):
    x0, y0, w, h, t = 196, 146 + 70 * row, 248, 58, 4
    rows = []
    for y in range(H - 1, -1, -1):          # bottom-up
        line = bytearray(W)
        if y0 <= y < y0 + h:
            for x in range(x0, x0 + w):
                if y < y0 + t or y >= y0 + h - t or x < x0 + t or x >= x0 + w - t:
                    line[x] = 1
        packed = bytes((line[i] << 4) | line[i + 1] for i in range(0, W, 2))
        rows.append(packed)
    data = b"".join(rows)
    palette = b"".join(struct.pack("<BBBB", i * 17, i * 17, i * 17, 0) for i in range(16))
    offset = 14 + 40 + len(palette)
    header = b"BM" + struct.pack("<IHHI", offset + len(data), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, W, H, 1, 4, 0, len(data), 2835, 2835, 16, 0)
    with open(path, "wb") as f:
        f.write(header + info + palette + data)

def description(name, count):
    lines = ["# Button highlights: one full-frame picture per button",
             "0 = (0,0,0)", "1 = (255,200,40)", "2 = (0,0,0)", "3 = (0,0,0)",
             "SUBPALETTE (0 1 2 3)"]
    for k in range(count):
        pic = f"highlight_{k + 1}.bmp"
        lines.append(f"00:00:00.000 00:00:03.000 {pic} (0 0 639 479)")
    with open(f"{here}/{name}", "w") as f:
        f.write("\n".join(lines) + "\n")

for k in range(4):
    picture(f"{here}/highlight_{k + 1}.bmp", k)
description("overlay_main.txt", 4)
description("overlay_chapters.txt", 3)
PY
