#!/bin/bash
# The built uploader under Xvfb on a PC of its own: a private mount namespace in which /dev, /sys and /run/lock are
# the test's. At start the PC has its four legacy ports (a UART behind ttyS0 only, with a device that never answers)
# and no adapter. While the window waits, a CH340 with the Tonalix behind it is plugged in: /sys gets its folders,
# /dev/ttyUSB0 appears (the emulator's pseudo-terminal bound there) with its /dev/serial/by-id link, as the kernel
# and udev make them. The window must find it, upload two files to it, and ravelon-upload --list must show it. The
# machine's own serial ports are never opened: this /dev holds only what the test puts there. Needs root (mknod, mount);
# skipped otherwise.
#   adapter_plugged_in.sh <ravelon-uploader> <tonalix-emulator> <ravelon-upload>
set -euo pipefail
if [ -z "${RAVELON_PRIVATE_MACHINE:-}" ]; then
    if [ "$(id -u)" != 0 ] || ! unshare --mount --propagation private true 2>/dev/null; then
        echo "SKIP: needs root and a mount namespace of its own"
        exit 77
    fi
    exec unshare --mount --propagation private env RAVELON_PRIVATE_MACHINE=1 bash "$0" "$@"
fi
app=$1
emulator=$2
cli=$3
coder=$(dirname "$app")/coder/ffmpeg
work=$(mktemp -d)
source "$(dirname "$0")/../support/xsession.sh"
keep_on_failure=("$work/events" "$work/stderr" "$work/list")

# What needs the machine's own /dev comes first: the display and the media.
start_display
make_media "$coder" "$work"
mkdir -p "$work/ports" "$work/hidden" "$work/received" "$work/home" "$work/sys"

# The private /dev: the few device files a program uses, a pseudo-terminal instance of its own, no serial port.
mount -t tmpfs -o mode=755 tmpfs /dev
mknod -m 666 /dev/null c 1 3
mknod -m 666 /dev/zero c 1 5
mknod -m 666 /dev/full c 1 7
mknod -m 666 /dev/random c 1 8
mknod -m 666 /dev/urandom c 1 9
mknod -m 666 /dev/tty c 5 0
mkdir /dev/pts /dev/shm /dev/serial /dev/serial/by-id
mount -t devpts -o newinstance,ptmxmode=0666,mode=620 devpts /dev/pts
ln -s pts/ptmx /dev/ptmx
mount -t tmpfs tmpfs /dev/shm
ln -s /proc/self/fd /dev/fd
mount -t tmpfs tmpfs /run/lock

# /sys as the kernel lays it out, with relative links. rel <target> <link>: a link as the kernel makes them.
rel() { mkdir -p "$(dirname "$2")" && ln -sfn "$(realpath -m --relative-to="$(dirname "$2")" "$1")" "$2"; }
sys=$work/sys
mkdir -p "$sys/class/tty" "$sys/bus/pnp/drivers/serial" "$sys/bus/platform/drivers/serial8250" \
    "$sys/bus/usb/devices" "$sys/bus/usb/drivers/ch341" "$sys/bus/usb-serial/drivers/ch341-uart"
legacy() { # n, device folder, driver, type
    local tty=$2/tty/ttyS$1
    mkdir -p "$tty"
    echo "$4" >"$tty/type"
    rel "$2" "$tty/device"
    rel "$sys/bus/$3" "$2/driver"
    rel "$tty" "$sys/class/tty/ttyS$1"
}
legacy 0 "$sys/devices/pnp0/00:01" pnp/drivers/serial 4
for n in 1 2 3; do legacy $n "$sys/devices/platform/serial8250" platform/drivers/serial8250 0; done
mount --bind "$sys" /sys

# A device file bound to a pseudo-terminal: bind <pty> <name>.
bind() { touch "/dev/$2" && mount --bind "$1" "/dev/$2"; }
# The emulator on a pseudo-terminal of this /dev, linked in the hidden folder: start <name> [options]; its
# pseudo-terminal in slave.
start() {
    local name=$1
    shift
    "$emulator" --port "$name" --ports-dir "$work/hidden" --rx-log "$work/rx.$name" --events "$work/events.$name" \
        "$@" </dev/null >/dev/null 2>>"$work/stderr.emulators" &
    pids+=($!)
    wait_for 10 test -L "$work/hidden/$name" || fail "the emulator $name did not start"
    slave=$(readlink "$work/hidden/$name")
}
start ttyS0 --probe-reply none
bind "$slave" ttyS0
for n in 1 2 3; do
    start ttyS$n
    bind "$slave" ttyS$n
done
start ttyUSB0 --save-dir "$work/received" --ack-delay 300
tonalix=$slave
ln -s "$work/events.ttyUSB0" "$work/events"

export HOME=$work/home XDG_CONFIG_HOME=$work/home/config XDG_CACHE_HOME=$work/home/cache
export XDG_STATE_HOME=$work/home/state RAVELON_PORTS_DIR=$work/ports
unset RAVELON_SYSTEM_PORTS XDG_RUNTIME_DIR
"$app" 2>"$work/stderr" &
pids+=($!)
find_window
wait_for 10 grep -q '^probe' "$work/events.ttyS0" || fail "detection never probed ttyS0"
sleep 2

# The CH340 is plugged in: the kernel's folders first, then udev's device file and by-id name.
usb=$sys/devices/pci0000:00/0000:00:14.0/usb1/1-1
mkdir -p "$usb/1-1:1.0/ttyUSB0/tty/ttyUSB0"
echo 1a86 >"$usb/idVendor"
echo 7523 >"$usb/idProduct"
echo "QinHeng Electronics" >"$usb/manufacturer"
echo "USB Serial" >"$usb/product"
rel "$sys/bus/usb/drivers/ch341" "$usb/1-1:1.0/driver"
rel "$sys/bus/usb-serial/drivers/ch341-uart" "$usb/1-1:1.0/ttyUSB0/driver"
rel "$usb/1-1:1.0/ttyUSB0" "$usb/1-1:1.0/ttyUSB0/tty/ttyUSB0/device"
rel "$usb" "$sys/bus/usb/devices/1-1"
rel "$usb/1-1:1.0/ttyUSB0/tty/ttyUSB0" "$sys/class/tty/ttyUSB0"
plugged=$(date +%s%N)
bind "$tonalix" ttyUSB0
ln -s ../../ttyUSB0 /dev/serial/by-id/usb-QinHeng_Electronics_USB_Serial-if00-port0
wait_for 5 grep -q '^probe' "$work/events.ttyUSB0" || fail "the adapter was not probed within 5 s"
echo "the adapter was probed $((($(date +%s%N) - plugged) / 1000000)) ms after it was plugged in"
sleep 0.5

add_file "$work/media/tone one.wav"
add_file "$work/media/song.mp3"
press_start
finish_upload "$work/events"
check_clips "$work/events" "$work/received" "$work"

# The command line sees the same machine: one port per line, with what the system tells about it.
"$cli" --lang en --list >"$work/list" 2>&1 || fail "ravelon-upload --list did not find the Tonalix"
grep -Eq '^COM1  /dev/ttyUSB0  Tonalix +ch341-uart, USB 1a86:7523 QinHeng Electronics USB Serial, by-id usb-QinHeng_Electronics_USB_Serial-if00-port0$' \
    "$work/list" || fail "--list does not show the adapter"
grep -Eq '^COM2  /dev/ttyS0    no answer to the probe +serial$' "$work/list" || fail "--list does not show ttyS0"
[ "$(wc -l <"$work/list")" = 3 ] || fail "--list shows other ports"

# The legacy ports with no UART behind them were never opened.
for n in 1 2 3; do
    [ ! -s "$work/rx.ttyS$n" ] || fail "ttyS$n got bytes"
done
kill -0 "${pids[-1]}" || fail "the program ended"
echo "e2e adapter plugged in: OK"
