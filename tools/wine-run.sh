#!/bin/sh
# Runs a Windows program under Wine on a private virtual screen.
#   wine-run.sh PROGRAM [ARGS...]   runs it; its exit code is this script's
#   wine-run.sh --prepare           only makes the prefix and starts Wine once
#   TAVREL_WINEPREFIX  the Wine prefix to use (created on first use)
#   TAVREL_WINE_DPI    the screen's DPI for this run (default 96)
set -eu
: "${TAVREL_WINEPREFIX:?TAVREL_WINEPREFIX must name a Wine prefix}"
export WINEPREFIX="$TAVREL_WINEPREFIX"
export WINEDEBUG=-all
# Never offer to install Mono or Gecko: nothing here needs them, and the
# offer would wait for a click.
export WINEDLLOVERRIDES="mscoree,mshtml="
dpi="${TAVREL_WINE_DPI:-96}"

mkdir -p "$(dirname "$WINEPREFIX")"
(
  flock 9
  if [ ! -f "$WINEPREFIX/.tavrel-ready" ]; then
    rm -rf "$WINEPREFIX"
    wineboot --init >/dev/null 2>&1 || { echo "wine-run.sh: wineboot failed in $WINEPREFIX" >&2; exit 1; }
    wineserver -w
    # wineboot copies every built-in DLL into the prefix (about 600 MB);
    # links to the installed ones keep it small.
    for pair in system32:x86_64-windows syswow64:i386-windows; do
      dir="$WINEPREFIX/drive_c/windows/${pair%%:*}"
      for lib in /usr/lib/x86_64-linux-gnu/wine /usr/lib/wine; do
        src="$lib/${pair#*:}"
        [ -d "$dir" ] && [ -d "$src" ] || continue
        diff -qs "$dir" "$src" 2>/dev/null | sed -n 's/^Files \(.*\) and \(.*\) are identical$/\1 \2/p' |
          while read -r copy original; do ln -sf "$original" "$copy"; done
      done
    done
    touch "$WINEPREFIX/.tavrel-ready"
  fi
) 9>"$WINEPREFIX.lock"

# Ends the running Wine session and waits until its server is gone, so the
# next command starts a session of its own instead of meeting a dying one.
end_session() {
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
}

# A session started without a display keeps a desktop that cannot create
# windows: end it before and after changing the DPI, then start the program
# in a fresh session on Xvfb.
end_session
log="$WINEPREFIX.reg.log"
# On a busy machine Wine's first program of a session now and then fails
# to start ("ShellExecuteEx failed: Internal error"); a fresh session
# takes it.
attempt=1
until wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >"$log" 2>&1; do
  end_session
  if [ "$attempt" -ge 3 ]; then
    echo "wine-run.sh: could not set the DPI to $dpi:" >&2
    cat "$log" >&2
    exit 1
  fi
  attempt=$((attempt + 1))
done
end_session
[ "${1:-}" = "--prepare" ] && exit 0
# A big virtual screen: a window is clamped to its screen, and the 144 DPI
# window is 1920x1080 plus its frame. The session is ended before the X
# server goes, so that no Wine process is left talking to a closed display.
exec xvfb-run -a -s "-screen 0 3840x2160x24 -nolisten tcp" \
  sh -c 'wine "$@"; status=$?; wineserver -k 2>/dev/null; exit $status' wine-run.sh "$@"
