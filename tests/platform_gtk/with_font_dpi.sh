#!/usr/bin/env bash
# Runs a command on a virtual display of its own whose font resolution
# (Xft.dpi) is DPI, with KAVO_EXPECT_FONT_DPI=DPI:  with_font_dpi.sh DPI COMMAND...
# Xvfb runs with -noreset: otherwise it drops the resources xrdb set when
# xrdb, its last client, leaves.
set -euo pipefail
dpi=$1
shift
for tool in Xvfb xrdb; do
    command -v "$tool" >/dev/null || { echo "skipped: missing $tool"; exit 77; }
done
display=140
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do
    display=$((display + 1))
done
Xvfb ":$display" -screen 0 1280x800x24 -noreset -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true' EXIT
for _ in $(seq 100); do
    [ -e "/tmp/.X11-unix/X$display" ] && break
    sleep 0.1
done
export DISPLAY=":$display"
echo "Xft.dpi: $dpi" | xrdb -merge
KAVO_EXPECT_FONT_DPI=$dpi "$@"
