#!/bin/bash
# The Debian package as a user gets it. Unpacks the .deb into a scratch root (dpkg -x), checks what it installs
# and where (the command link, the program's coder/ffmpeg link, desktop entry, icons, AppStream metadata, man
# pages, nothing that names the build tree), runs desktop-file-validate, appstreamcli and lintian on it, then
# runs the installed program as a user who is not root, under Xvfb, against the installed tonalix-emulator:
# detection, an upload of two files that the device gets sample for sample, "Kész!" answered, the window closed;
# the same two files again with the installed ravelon-upload; then the work folder is gone, no setting is stored, and no file was written anywhere but in the user's home
# and runtime folder.
#   installed_package.sh <package.deb> <build folder> <source folder> <close_window>
# (close_window, built from tests/support, closes the window as a window manager's close box does.)
set -euo pipefail
deb=$1
build=$(realpath "$2")
src=$(realpath "$3")
close_window=$4
work=$(mktemp -d)
chmod 755 "$work"
mkdir -m 755 "$work/log"
shots=$work/log
source "$src/tests/support/xsession.sh"

[ -f "$deb" ] || fail "no package at $deb (tools/package makes it)"
version=$(dpkg-deb -f "$deb" Version)
depends=$(dpkg-deb -f "$deb" Depends)
echo "package: $deb, version $version"
echo "depends: $depends"

# --- The package's control data: run-time dependencies found by dpkg-shlibdeps, and those it cannot find.
for dep in libqt6widgets6 libqt6gui6 libqt6core6 libc6 ffmpeg qt6-translations-l10n; do
    grep -Eq "(^|, )$dep( |,|$)" <<<"$depends" || fail "the package does not depend on $dep: $depends"
done

# --- What is installed, and where.
root=$work/root
dpkg -x "$deb" "$root"
usr=$root/usr
link_is() { # link, expected target
    [ -L "$1" ] || fail "${1#"$root"} is not a link"
    [ "$(readlink "$1")" = "$2" ] || fail "${1#"$root"} links to $(readlink "$1"), not to $2"
}
link_is "$usr/bin/ravelon-uploader" ../lib/ravelon-uploader/ravelon-uploader
link_is "$usr/bin/ravelon-upload" ../lib/ravelon-uploader/ravelon-upload
link_is "$usr/lib/ravelon-uploader/coder/ffmpeg" ../../../bin/ffmpeg
link_is "$usr/lib/ravelon-uploader/coder/ffprobe" ../../../bin/ffprobe
for program in "$usr/lib/ravelon-uploader/ravelon-uploader" "$usr/lib/ravelon-uploader/ravelon-upload" \
    "$usr/bin/tonalix-emulator"; do
    [ -f "$program" ] && [ ! -L "$program" ] && [ -x "$program" ] || fail "${program#"$root"} is not an executable file"
done

desktop=$usr/share/applications/ravelon-uploader.desktop
[ -f "$desktop" ] || fail "no desktop entry at ${desktop#"$root"}"
grep -qx 'Exec=ravelon-uploader' "$desktop" || fail "the desktop entry does not run the command ravelon-uploader"
grep -qx 'Icon=ravelon-uploader' "$desktop" || fail "the desktop entry does not name the icon ravelon-uploader"

icons=$usr/share/icons/hicolor
[ -f "$icons/scalable/apps/ravelon-uploader.svg" ] || fail "no scalable icon"
for size in 16 22 24 32 48 64 128 256; do
    png=$icons/${size}x$size/apps/ravelon-uploader.png
    [ -f "$png" ] || fail "no ${size}x$size icon"
    [ "$(identify -format '%wx%h' "$png")" = "${size}x$size" ] || fail "the ${size}x$size icon is $(identify -format '%wx%h' "$png")"
done

metainfo=$(find "$usr/share/metainfo" -name '*.metainfo.xml')
[ "$(wc -l <<<"$metainfo")" = 1 ] && [ -f "$metainfo" ] || fail "not one AppStream file in /usr/share/metainfo: $metainfo"
grep -q '<launchable type="desktop-id">ravelon-uploader.desktop</launchable>' "$metainfo" ||
    fail "the AppStream file does not launch ravelon-uploader.desktop"
grep -q "<release version=\"$version\" date=\"[0-9-]*\"" "$metainfo" || fail "the AppStream file has no release $version"
grep -Eq '<image>https://[^<]+</image>' "$metainfo" || fail "the AppStream file has no screenshot"

for page in ravelon-uploader ravelon-upload tonalix-emulator; do
    man=$usr/share/man/man1/$page.1.gz
    [ -f "$man" ] || fail "no man page for $page"
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$man" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "the man page of $page does not render cleanly: $warnings"
    LC_ALL=C MANWIDTH=200 man -l "$man" 2>/dev/null | grep -q "^ *$page - ." || fail "the man page of $page does not name it"
done
zcat "$usr/share/doc/ravelon-uploader/changelog.gz" | head -n 1 | grep -q "^ravelon-uploader ($version) " ||
    fail "the changelog does not begin with version $version"
[ -f "$usr/share/doc/ravelon-uploader/copyright" ] || fail "no copyright file"

if hits=$(grep -rlaF -e "$build" -e "$src" "$root"); then
    fail "installed files name the build tree ($build or $src): $hits"
fi

# --- Checked by the tools a distribution uses.
desktop-file-validate "$desktop" || fail "desktop-file-validate rejects the desktop entry"
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli rejects the AppStream file"
appstreamcli validate-tree --no-net "$root" || fail "appstreamcli rejects the installed tree"
echo "--- lintian (errors fail the test)"
lintian_rc=0
TMPDIR=$work/log lintian --display-info --fail-on error "$deb" >"$work/log/lintian" 2>&1 || lintian_rc=$? # (it leaves files in TMPDIR)
grep -v '^running with root privileges' "$work/log/lintian" || true
[ $lintian_rc = 0 ] || fail "lintian reports errors"
echo "---"

# --- A user's run. The scratch root stands for /: the package's dependency ffmpeg provides /usr/bin/ffmpeg and
# /usr/bin/ffprobe, and nothing the package installed is writable, not even for its owner (dpkg -x as a user that
# is not root).
ln -s /usr/bin/ffmpeg "$usr/bin/ffmpeg"
ln -s /usr/bin/ffprobe "$usr/bin/ffprobe"
chmod -R a-w "$root"

user=ravelon-tester
if [ "$(id -u)" = 0 ]; then
    id -u "$user" >/dev/null 2>&1 ||
        useradd --system --user-group --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$user"
    run_as=(setpriv --reuid="$user" --regid="$user" --init-groups --)
else
    user=$(id -un) # already a user who is not root
    run_as=()
fi
uid=$(id -u "$user")
home=$work/home
runtime=$work/runtime
mkdir -m 700 "$home" "$runtime"
[ "$(id -u)" = 0 ] && chown "$user:" "$home" "$runtime"
# A command prefix: runs what follows as that user, with a fresh environment of a desktop login.
as_user=("${run_as[@]}" env -i HOME="$home" USER="$user" LOGNAME="$user" XDG_RUNTIME_DIR="$runtime"
    PATH="$usr/bin:/usr/bin:/bin" LANG=C.UTF-8)

# The files of that user outside its home and runtime folder: everywhere when the test runs as root with a user
# of its own, else where anyone may write, and the installed tree.
files_outside() {
    local places=(/) prune=(-path /proc -o -path /sys -o -path /dev)
    [ "$(id -u)" = 0 ] || places=(/tmp /var/tmp /dev/shm "$root") prune=(-path "$shots")
    # (find's status is not looked at: files that come and go under / meanwhile make it complain.)
    { find "${places[@]}" \( "${prune[@]}" -o -path "$home" -o -path "$runtime" \) -prune -o -user "$uid" -print \
        2>/dev/null || true; } | sort
}

start_display
make_media /usr/bin/ffmpeg "$work"
chmod -R a-w "$work/media"
device=$home/device # the emulated device's files: its ports folder, the clips it got, its event lines
"${as_user[@]}" mkdir -p "$device/ports" "$device/received"
keep_on_failure=("$device/events" "$shots/app.log" "$shots/cli.log")
files_outside >"$work/before"

"${as_user[@]}" tonalix-emulator --port COM1 --ports-dir "$device/ports" --save-dir "$device/received" \
    --events "$device/events" --ack-delay 300 &
pids+=($!)
emulator=$!
wait_for 10 test -L "$device/ports/COM1" || fail "the installed emulator did not attach"

# Started by its command, as the desktop entry does.
"${as_user[@]}" DISPLAY="$DISPLAY" RAVELON_PORTS_DIR="$device/ports" RAVELON_SYSTEM_PORTS=0 ravelon-uploader >"$shots/app.log" 2>&1 &
pids+=($!)
app=$!
find_window
wait_for 10 grep -q '^probe' "$device/events" || fail "the device was never probed"
sleep 0.5

add_file "$work/media/tone one.wav"
add_file "$work/media/song.mp3"
press_start
finish_upload "$device/events"
check_clips "$device/events" "$device/received" "$work"
kill -0 "$app" || fail "the program ended"

# The user closes the window: the program ends by itself.
"$close_window" "$wid" || fail "the window could not be asked to close"
ended() { ! ps -o stat= -p "$app" | grep -qv '^Z'; }
wait_for 10 ended || fail "the program did not end when its window was closed"
app_rc=0
wait "$app" || app_rc=$?
[ $app_rc = 0 ] || fail "the program ended with status $app_rc"

# The command line, by its command, as the same user on the same device: the same clips.
cli_rc=0
"${as_user[@]}" RAVELON_PORTS_DIR="$device/ports" RAVELON_SYSTEM_PORTS=0 ravelon-upload --lang en \
    "$work/media/tone one.wav" "$work/media/song.mp3" >"$shots/cli.log" 2>&1 || cli_rc=$?
[ $cli_rc = 0 ] || fail "ravelon-upload ended with status $cli_rc"
two_uploads() { [ "$(grep -c '^upload-end' "$device/events")" = 2 ]; }
wait_for 10 two_uploads || fail "ravelon-upload's upload did not reach the device"
grep -q '^ *COM1  Success!' "$shots/cli.log" || fail "ravelon-upload's summary does not say Success! for COM1"
check_clips "$device/events" "$device/received" "$work"
kill "$emulator"
wait "$emulator" 2>/dev/null || true

# The work folder is gone, wherever the program made it; no setting is stored; nothing was written outside the
# user's folders.
work_left=$(find "$runtime" "$home/.cache/ravelon-uploader" -mindepth 1 2>/dev/null | tr "\n" " " || true)
[ -z "$work_left" ] || fail "the program's work files were not removed: $work_left"
[ -z "$(ls -A "$home/.config" 2>/dev/null)" ] || fail "settings were stored in ~/.config: $(ls -A "$home/.config")"
files_outside >"$work/after"
if ! diff "$work/before" "$work/after" >"$work/log/written"; then
    fail "files were written outside the user's home and runtime folder: $(grep '^>' "$work/log/written" | head)"
fi
echo "the program left in the user's home: $(cd "$home" && find . -path ./device -prune -o -type f -print | tr '\n' ' ')"
echo "installed package: OK"
