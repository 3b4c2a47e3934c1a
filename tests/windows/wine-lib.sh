# Sourced by the Windows tests (bash). A scratch wine prefix of the test's own, COM ports that lead to the
# pseudo-terminals a test names, and a display. Run the test under tests/windows/private-dev, so that wine sees no
# serial port of this machine.
#   wine_setup DIR                  a fresh prefix in DIR (exports WINEPREFIX and the quiet settings)
#   wine_map_ports COM1=/dev/pts/5 [COM2=...]
#                                   the ports, read by wine's mount manager when its server next starts
#   wine_display                    starts Xvfb on a display of its own and exports DISPLAY
#   wine_cleanup                    ends the wine server and Xvfb of this test

wine_setup() {
    export WINEPREFIX=$1 WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" 
    # No Mono or Gecko prompt, no desktop integration (menus, file associations) in the tester's home.
    export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
    mkdir -p "$WINEPREFIX"
    wine wineboot --init >"$WINEPREFIX/../wineboot.log" 2>&1 || { cat "$WINEPREFIX/../wineboot.log" >&2; return 1; }
    wineserver -w 2>/dev/null || true
}

wine_map_ports() {
    local pair
    for pair in "$@"; do
        wine reg add 'HKLM\Software\Wine\Ports' /v "${pair%%=*}" /t REG_SZ /d "${pair#*=}" /f >/dev/null 2>&1 ||
            { echo "wine_map_ports: cannot set ${pair%%=*}" >&2; return 1; }
    done
    # The mount manager reads the ports when the server starts; the next wine process starts a new one.
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
}

wine_display() {
    # Xvfb picks a free display itself and tells its number: two tests starting at once never share one.
    local fd number
    exec {fd}<> <(:)
    Xvfb -displayfd "$fd" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    WINE_XVFB_PID=$!
    if read -r -t 20 -u "$fd" number; then
        export DISPLAY=":$number"
        return 0
    fi
    kill "$WINE_XVFB_PID" 2>/dev/null
    echo "wine_display: no display could be started" >&2
    return 1
}

wine_cleanup() {
    [ -n "${WINEPREFIX:-}" ] && wineserver -k >/dev/null 2>&1
    [ -n "${WINE_XVFB_PID:-}" ] && kill "$WINE_XVFB_PID" 2>/dev/null
    WINE_XVFB_PID=
}
