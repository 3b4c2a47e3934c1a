#!/bin/bash
# Starts the built uploader under Xvfb with the device emulator attached as COM1, adds two files through the open
# dialog, presses Start, answers the final message box, and checks that the device got both clips sample for sample.
#   upload_as_a_user.sh <ravelon-uploader> <tonalix-emulator>
set -euo pipefail
app=$1
emulator=$2
coder=$(dirname "$app")/coder/ffmpeg
work=$(mktemp -d)
source "$(dirname "$0")/../support/xsession.sh"
keep_on_failure=("$work/events")

start_display
make_media "$coder" "$work"
mkdir -p "$work/ports" "$work/received"

"$emulator" --port COM1 --ports-dir "$work/ports" --save-dir "$work/received" --rx-log "$work/rx" \
    --events "$work/events" --ack-delay 300 &
pids+=($!)
wait_for 10 test -L "$work/ports/COM1" || fail "the emulator did not attach"

# As root from a script: no runtime folder in the environment. The program says nothing about it.
RAVELON_PORTS_DIR=$work/ports RAVELON_SYSTEM_PORTS=0 env -u XDG_RUNTIME_DIR "$app" 2>"$work/stderr" &
pids+=($!)
find_window
wait_for 10 grep -q '^probe' "$work/events" || fail "the device was never probed"
sleep 0.5

add_file "$work/media/tone one.wav"
add_file "$work/media/song.mp3"
press_start
finish_upload "$work/events"
check_clips "$work/events" "$work/received" "$work"

# The window is still there, usable, after the run.
xdotool search --onlyvisible --name '^Ravelon Sound Uploader$' >/dev/null || fail "the window went away"
kill -0 "${pids[-1]}" || fail "the program ended"
if grep -q 'XDG_RUNTIME_DIR' "$work/stderr"; then
    cat "$work/stderr" >&2
    fail "the program wrote a warning about the runtime folder"
fi
echo "e2e upload: OK"
