#!/bin/sh
# Runs the window geometry test on a private X server with openbox, which
# frames windows with a title bar as desktop window managers do.
set -eu
test_binary="$1"
exec xvfb-run -a -s "-screen 0 1280x1024x24" sh -c '
  openbox >/dev/null 2>&1 &
  wm=$!
  # Until openbox manages the screen: it names itself on the root window.
  tries=0
  until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; do
    tries=$((tries + 1))
    [ "$tries" -lt 600 ] || break
    sleep 0.05
  done
  status=0
  QT_QPA_PLATFORM=xcb "$0" || status=$?
  kill "$wm" 2>/dev/null || true
  exit "$status"
' "$test_binary"
