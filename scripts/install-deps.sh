#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when any is missing
# (qt6-svg-dev draws Clipmill's icons; man-db, dpkg-dev, desktop-file-utils and
# lintian check the installed files and the Debian package; chromium, run
# headless, tries the menu preview page in a real browser; libavfilter-dev and
# libass-dev give conversion its picture filters and styled text; ccache keeps
# rebuilds short).
# With --fuzz: what `make fuzz` needs instead, clang and its runtime libraries
# (libFuzzer and the sanitizers); the ordinary build and the tests never need them.
set -euo pipefail

packages=(cmake g++ make ninja-build libgtest-dev pkg-config time qt6-base-dev libfreetype-dev libfontconfig-dev fonts-liberation2 libpng-dev libharfbuzz-dev libfribidi-dev fonts-dejavu-core fonts-lato ffmpeg
          nlohmann-json3-dev qt6-svg-dev man-db dpkg-dev desktop-file-utils lintian
          libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev libavfilter-dev libass-dev
          ccache chromium strace)
if [ "${1:-}" = "--fuzz" ]; then
  packages=(clang libclang-rt-dev)
fi
# xvfb, xauth and xdotool run and drive Clipmill's window on a real X server
# in its desktop test.
[ "${1:-}" = "--fuzz" ] || packages+=(xvfb xauth xdotool)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: run as root (or install these packages yourself): ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
