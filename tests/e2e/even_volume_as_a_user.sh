#!/bin/bash
# Starts the built uploader under Xvfb with the device emulator attached as COM1, adds a quiet recording (peaking at
# -30 dBFS) through the open dialog, ticks "Even out the volume" ("Hangerő kiegyenlítése") with the mouse, presses
# Start, answers the final message box, and checks in the emulator's log that the clip the device got was lifted to
# about -1 dBFS and plays as long as the recording.
#   even_volume_as_a_user.sh <ravelon-uploader> <tonalix-emulator>
set -euo pipefail
app=$1
emulator=$2
coder=$(dirname "$app")/coder/ffmpeg
work=$(mktemp -d)
source "$(dirname "$0")/../support/xsession.sh"
keep_on_failure=("$work/events")

start_display
mkdir -p "$work/media" "$work/ports" "$work/received"
# Two seconds of a 440 Hz tone peaking at 0.0316 (-30 dBFS), 16-bit mono.
"$coder" -nostdin -loglevel error -f lavfi -i 'aevalsrc=0.0316*sin(2*PI*440*t):s=44100:d=2' "$work/media/quiet.wav"

"$emulator" --port COM1 --ports-dir "$work/ports" --save-dir "$work/received" --events "$work/events" \
    --ack-delay 300 &
pids+=($!)
wait_for 10 test -L "$work/ports/COM1" || fail "the emulator did not attach"

RAVELON_PORTS_DIR=$work/ports RAVELON_SYSTEM_PORTS=0 "$app" 2>"$work/stderr" &
pids+=($!)
find_window
wait_for 10 grep -q '^probe' "$work/events" || fail "the device was never probed"
sleep 0.5

add_file "$work/media/quiet.wav"
# The box lies between the list buttons (72, 200, 177 x 25): its mark at the left. The first click after the dialog
# only brings the window back without a window manager: spend it on an empty spot.
xdotool windowfocus --sync "$wid"
xdotool mousemove --window "$wid" 200 360
sleep 0.2
xdotool click 1
sleep 0.3
xdotool mousemove --window "$wid" 82 212
sleep 0.2
xdotool click 1
sleep 0.5
import -display "$DISPLAY" -window root "$shots/checked.png"
press_start
finish_upload "$work/events"

end=$(grep '^clip 1 end ' "$work/events") || fail "the device got no clip"
echo "device: $end"
peak=$(sed -E 's/.* peak=([^ ]+).*/\1/' <<<"$end")
duration=$(sed -E 's/.* duration=([^ ]+).*/\1/' <<<"$end")
awk -v p="$peak" 'BEGIN { exit !(p > -1.6 && p < -0.5) }' ||
    fail "the clip peaks at $peak dBFS: the volume was not evened out (the box was not ticked?)"
awk -v d="$duration" 'BEGIN { exit !(d > 1.9999 && d < 2.0001) }' || fail "the clip lasts $duration s, not 2 s"
echo "e2e even volume: OK"
