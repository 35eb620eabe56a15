#!/bin/sh
# Runs the window geometry test on a private X server with openbox, which
# frames windows with a title bar as desktop window managers do.
set -eu
test_binary="$1"
exec xvfb-run -a -s "-screen 0 1280x1024x24" sh -c '
  openbox >/dev/null 2>&1 &
  wm=$!
  sleep 1
  status=0
  QT_QPA_PLATFORM=xcb "$0" || status=$?
  kill "$wm" 2>/dev/null || true
  exit "$status"
' "$test_binary"
