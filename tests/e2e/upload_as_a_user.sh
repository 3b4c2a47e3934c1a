#!/bin/bash
# Starts the built uploader under Xvfb with the device emulator attached as COM1, adds two files through the open
# dialog, presses Start, answers the final message box, and checks that the device got both clips sample for sample.
#   upload_as_a_user.sh <ravelon-uploader> <tonalix-emulator>
set -euo pipefail
app=$1
emulator=$2
coder=$(dirname "$app")/coder/ffmpeg
work=$(mktemp -d)
pids=()
finish() {
    local rc=$?
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    if [ $rc -ne 0 ]; then
        echo "--- emulator events"; cat "$work/events" 2>/dev/null || true
        [ -n "${DISPLAY:-}" ] && [ -f "$work/failure.png" ] && echo "screenshot: $work/failure.png"
    else
        rm -rf "$work"
    fi
}
trap finish EXIT
fail() {
    echo "FAIL: $*" >&2
    import -display "$DISPLAY" -window root "$work/failure.png" 2>/dev/null || true
    exit 1
}
wait_for() { # seconds, command...
    local limit=$1; shift
    for _ in $(seq $((limit * 10))); do "$@" && return 0; sleep 0.1; done
    return 1
}

# A display of our own.
exec {displayfd}<> <(:)
Xvfb -displayfd "$displayfd" -screen 0 800x600x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
read -r -t 10 -u "$displayfd" number || fail "Xvfb did not start"
export DISPLAY=:$number

# The media: a tone and a tagged MP3, and what the device should get of them.
mkdir -p "$work/media" "$work/ports" "$work/received"
"$coder" -nostdin -loglevel error -f lavfi -i sine=frequency=440:duration=0.4 "$work/media/tone one.wav"
"$coder" -nostdin -loglevel error -f lavfi -i sine=frequency=880:duration=0.3 -metadata title=Song \
    -metadata artist=Someone "$work/media/song.mp3"
for f in "tone one.wav" song.mp3; do
    "$coder" -nostdin -loglevel error -i "$work/media/$f" -vn -f u8 -acodec pcm_u8 -ar 44100 -ac 1 - |
        tr '\000' '\001' >"$work/expected_$f.raw"
done

"$emulator" --port COM1 --ports-dir "$work/ports" --save-dir "$work/received" --rx-log "$work/rx" \
    --events "$work/events" --ack-delay 300 &
pids+=($!)
wait_for 10 test -L "$work/ports/COM1" || fail "the emulator did not attach"

RAVELON_PORTS_DIR=$work/ports RAVELON_SYSTEM_PORTS=0 "$app" &
pids+=($!)
wid=$(xdotool search --sync --onlyvisible --name '^Ravelon Sound Uploader$' | head -n 1)
[ -n "$wid" ] || fail "no window"
wait_for 10 grep -q '^probe' "$work/events" || fail "the device was never probed"
sleep 0.5

# Adds one file with the + button: the open dialog has the file name field focused.
add_file() {
    local dialog="" try
    for try in 1 2 3; do
        # Without a window manager nobody gives the window back its focus when a dialog closes; a user's
        # desktop does that, so do it here, then move onto the button and click like a hand.
        xdotool windowfocus --sync "$wid"
        xdotool mousemove --window "$wid" 160 120
        sleep 0.2
        xdotool mousemove --window "$wid" 20 212
        sleep 0.2
        xdotool click 1
        if wait_for 3 bash -c "xdotool search --onlyvisible --name '.' | grep -qv '^$wid\$'"; then
            dialog=$(xdotool search --onlyvisible --name '.' | grep -v "^$wid\$" | tail -n 1)
            break
        fi
    done
    [ -n "$dialog" ] || fail "the open dialog did not show"
    sleep 0.3
    xdotool windowfocus --sync "$dialog" 2>/dev/null || true
    xdotool key ctrl+a
    xdotool type --delay 2 "$1"
    xdotool key Return
    wait_for 10 bash -c "! xdotool search --onlyvisible --name '.' | grep -qx '$dialog'" || fail "the dialog stayed open"
    sleep 0.5
}
add_file "$work/media/tone one.wav"
add_file "$work/media/song.mp3"

# Start, then wait for the end of the upload on the device's side and answer the message box.
# (The first click after the dialog has closed only brings the window back without a window manager: spend it
# on an empty spot.)
xdotool windowfocus --sync "$wid"
xdotool mousemove --window "$wid" 200 360
sleep 0.2
xdotool click 1
sleep 0.3
xdotool mousemove --window "$wid" 45 356
sleep 0.2
xdotool click 1
wait_for 60 grep -q '^upload-end' "$work/events" || fail "the upload did not end"
wait_for 10 bash -c "xdotool search --onlyvisible --name '^Ravelon - Uploader\$' >/dev/null" || fail "no final message box"
import -display "$DISPLAY" -window root "$work/final.png"
for try in 1 2 3; do
    box=$(xdotool search --onlyvisible --name '^Ravelon - Uploader$' | head -n 1)
    [ -z "$box" ] && break
    xdotool windowfocus --sync "$box" 2>/dev/null || true
    xdotool key Return 2>/dev/null || true
    wait_for 3 bash -c "! xdotool search --onlyvisible --name '^Ravelon - Uploader\$' >/dev/null" && break
done
xdotool search --onlyvisible --name '^Ravelon - Uploader$' >/dev/null && fail "the message box stayed open"

# The device got both clips, in list order, sample for sample.
grep -q '^upload-end clips=2' "$work/events" || fail "the device did not get two clips"
for n in 1 2; do
    [ -f "$work/received/clip_$n.wav" ] || fail "clip $n was not saved"
done
tail -c +45 "$work/received/clip_1.wav" | cmp - "$work/expected_tone one.wav.raw" || fail "clip 1 differs"
tail -c +45 "$work/received/clip_2.wav" | cmp - "$work/expected_song.mp3.raw" || fail "clip 2 differs"

# The window is still there, usable, after the run.
xdotool search --onlyvisible --name '^Ravelon Sound Uploader$' >/dev/null || fail "the window went away"
kill -0 "${pids[-1]}" || fail "the program ended"
echo "e2e upload: OK"
