# shellcheck shell=bash
# Shell pieces of the tests that drive the uploader under Xvfb with xdotool, like a user with a mouse:
# tests/e2e/upload_as_a_user.sh (the built program) and tests/package/installed_package.sh (the installed one).
# Source it after setting:
#   work   a scratch folder of the test (removed at the end when the test passed, kept for a look when it failed;
#          under ctest the test's scratch TMPDIR goes anyway, so a failure screenshot is also copied into the
#          folder the test runs in)
#   shots  optional: the folder for the screenshots (default: work)
# It keeps every process it is given in the array pids and ends them when the test ends, and sets DISPLAY, wid.
shots=${shots:-$work}

pids=()
keep_on_failure=() # files whose contents a failed test prints

finish() {
    local rc=$?
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    if [ $rc -ne 0 ]; then
        for f in "${keep_on_failure[@]}"; do
            [ -s "$f" ] && { echo "--- $f"; cat "$f"; }
        done
        if [ -f "$shots/failure.png" ]; then
            local kept
            kept=$PWD/$(basename "$0" .sh)-failure.png
            cp "$shots/failure.png" "$kept" 2>/dev/null && echo "screenshot: $kept"
        fi
    else
        chmod -R u+w "$work" 2>/dev/null || true
        rm -rf "$work"
    fi
}
trap finish EXIT

fail() {
    echo "FAIL: $*" >&2
    [ -n "${DISPLAY:-}" ] && import -display "$DISPLAY" -window root "$shots/failure.png" 2>/dev/null || true
    exit 1
}

wait_for() { # seconds, command...
    local limit=$1
    shift
    for _ in $(seq $((limit * 10))); do "$@" && return 0; sleep 0.1; done
    return 1
}

# A display of our own.
start_display() {
    exec {displayfd}<> <(:)
    Xvfb -displayfd "$displayfd" -screen 0 800x600x24 -nolisten tcp >/dev/null 2>&1 &
    pids+=($!)
    local number
    read -r -t 10 -u "$displayfd" number || fail "Xvfb did not start"
    export DISPLAY=:$number
}

# The media of an upload, made with the given ffmpeg in folder/media: a tone and a tagged MP3, and in
# folder/expected_<name>.raw the samples the device should get of each (no zero byte).
make_media() { # ffmpeg, folder
    local coder=$1 folder=$2 f
    mkdir -p "$folder/media"
    "$coder" -nostdin -loglevel error -f lavfi -i sine=frequency=440:duration=0.4 "$folder/media/tone one.wav"
    "$coder" -nostdin -loglevel error -f lavfi -i sine=frequency=880:duration=0.3 -metadata title=Song \
        -metadata artist=Someone "$folder/media/song.mp3"
    for f in "tone one.wav" song.mp3; do
        "$coder" -nostdin -loglevel error -i "$folder/media/$f" -vn -f u8 -acodec pcm_u8 -ar 44100 -ac 1 - |
            tr '\000' '\001' >"$folder/expected_$f.raw"
    done
}

# Waits for the main window and sets wid.
find_window() {
    wid=$(xdotool search --sync --onlyvisible --name '^Ravelon Sound Uploader$' | head -n 1)
    [ -n "$wid" ] || fail "no window"
}

# Adds one file with the + button: the open dialog has the file name field focused.
add_file() {
    local dialog=""
    for _ in 1 2 3; do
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

# Presses Start. (The first click after a dialog has closed only brings the window back without a window
# manager: spend it on an empty spot.)
press_start() {
    xdotool windowfocus --sync "$wid"
    xdotool mousemove --window "$wid" 200 360
    sleep 0.2
    xdotool click 1
    sleep 0.3
    xdotool mousemove --window "$wid" 45 356
    sleep 0.2
    xdotool click 1
}

message_box_shown() {
    xdotool search --onlyvisible --name '^Ravelon - Uploader$' >/dev/null
}

# Waits for the end of the upload on the device's side (the emulator's event file), then for the message box
# that closes the run, and answers it. A message box while the device still waits for the end of the upload is
# an error report. (The final box may show a moment before the emulator has logged the last byte.)
finish_upload() { # events file
    local events=$1 box
    for _ in $(seq 600); do
        grep -q '^upload-end' "$events" && break
        if message_box_shown; then
            wait_for 3 grep -q '^upload-end' "$events" ||
                fail "the program showed a message before the upload was complete (see the screenshot)"
        fi
        sleep 0.1
    done
    grep -q '^upload-end' "$events" || fail "the upload did not end"
    wait_for 10 message_box_shown || fail "no final message box"
    import -display "$DISPLAY" -window root "$shots/final.png"
    for _ in 1 2 3; do
        box=$(xdotool search --onlyvisible --name '^Ravelon - Uploader$' | head -n 1)
        [ -z "$box" ] && break
        xdotool windowfocus --sync "$box" 2>/dev/null || true
        xdotool key Return 2>/dev/null || true
        wait_for 3 bash -c "! xdotool search --onlyvisible --name '^Ravelon - Uploader\$' >/dev/null" && break
    done
    message_box_shown && fail "the message box stayed open"
    return 0
}

# The device got both clips of make_media, in list order, sample for sample.
check_clips() { # events file, received folder, media folder
    local events=$1 received=$2 folder=$3 n
    grep -q '^upload-end clips=2' "$events" || fail "the device did not get two clips"
    for n in 1 2; do
        [ -f "$received/clip_$n.wav" ] || fail "clip $n was not saved"
    done
    tail -c +45 "$received/clip_1.wav" | cmp - "$folder/expected_tone one.wav.raw" || fail "clip 1 differs"
    tail -c +45 "$received/clip_2.wav" | cmp - "$folder/expected_song.mp3.raw" || fail "clip 2 differs"
}
