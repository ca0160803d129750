#!/usr/bin/env bash
# KORVEL.COM in real DOS without DESQview (DOSBox, headless): it must say "DESQview is required!"
# and leave ERRORLEVEL 1. The program mirrors its console text to standard output when that is
# redirected to a file, which is how the batch file captures it.
# Usage: dosbox-check.sh KORVEL.COM. Exit 77 (skipped) when dosbox is not installed.
set -euo pipefail

com=$1
if ! command -v dosbox >/dev/null 2>&1; then
  echo "dosbox is not installed: skipped"
  exit 77
fi

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cp "$com" "$dir/KORVEL.COM"

# DOSBox always exits 0; the batch file writes the program's exit code to RC.TXT with one line
# per value (">>": a ">" would empty the file even when the IF is false).
{
  echo "@ECHO OFF"
  echo "KORVEL.COM HIDE > OUT.TXT"
  for i in $(seq 0 255); do
    echo "IF ERRORLEVEL $i IF NOT ERRORLEVEL $((i + 1)) ECHO $i>> RC.TXT"
  done
} | sed 's/$/\r/' >"$dir/RUN.BAT"

cat >"$dir/dosbox.conf" <<CONF
[cpu]
cycles=max
[mixer]
nosound=true
[speaker]
pcspeaker=false
[autoexec]
MOUNT C "$dir"
C:
CALL RUN.BAT
EXIT
CONF

# HOME: DOSBox writes its own settings file there on a first run.
HOME="$dir" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 60 \
  dosbox -conf "$dir/dosbox.conf" -noconsole -exit >"$dir/dosbox.log" 2>&1 || {
  echo "dosbox did not finish:"
  cat "$dir/dosbox.log"
  exit 1
}

status=0
if [ ! -f "$dir/RC.TXT" ]; then
  echo "FAIL: the batch file recorded no exit code (did KORVEL.COM run?)"
  status=1
elif [ "$(tr -d '\r\n' <"$dir/RC.TXT")" != "1" ]; then
  echo "FAIL: ERRORLEVEL $(tr -d '\r\n' <"$dir/RC.TXT"), expected 1"
  status=1
fi
if ! printf 'DESQview is required!\r\n' | cmp -s - "$dir/OUT.TXT"; then
  echo "FAIL: standard output is not \"DESQview is required!\" and a line end; it was:"
  od -c "$dir/OUT.TXT" 2>/dev/null || echo "(no OUT.TXT)"
  status=1
fi
[ $status -eq 0 ] && echo "KORVEL.COM in DOSBox: \"DESQview is required!\", ERRORLEVEL 1"
exit $status
