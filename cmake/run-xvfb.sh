#!/bin/sh
# Runs a program on a virtual X display of its own, through the xcb platform.
# The server picks a free display number itself (-displayfd) and says which
# once it takes connections, so that runs started at the same moment (two
# build folders testing at once) never race for one number. The server ends
# when the program ends.
# Usage: run-xvfb.sh <program> [args...]
for tool in Xvfb xauth mcookie; do
    if ! command -v $tool >/dev/null 2>&1; then
        echo "run-xvfb.sh: $tool is missing; tools/install-deps installs it (Debian packages xvfb and xauth)" >&2
        exit 1
    fi
done
QT_QPA_PLATFORM=xcb
# Widgets need no OpenGL; without this the platform probes GLX through Mesa's
# software driver, which it unloads at exit with an allocation still held
# (a leak the sanitizer build could not name).
QT_XCB_GL_INTEGRATION=none
export QT_QPA_PLATFORM QT_XCB_GL_INTEGRATION

dir=$(mktemp -d "${TMPDIR:-/tmp}/xvfb.XXXXXX") || exit 1
server=
stop() {
    [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
    rm -rf "$dir"
}
trap stop EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

# The server reads the cookie from the file when it starts; the program finds
# it there under the display's number, added once the number is known.
cookie=$(mcookie)
XAUTHORITY=$dir/Xauthority
export XAUTHORITY
: >"$XAUTHORITY"
xauth add :0 . "$cookie" 2>/dev/null
mkfifo "$dir/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -auth "$XAUTHORITY" \
    3>"$dir/display" >"$dir/xvfb.log" 2>&1 &
server=$!
# Ends with an empty line when the server fails before it takes connections.
read -r number <"$dir/display"
case "$number" in
    '' | *[!0-9]*)
        echo "run-xvfb.sh: Xvfb did not start:" >&2
        cat "$dir/xvfb.log" >&2
        exit 1
        ;;
esac
xauth add ":$number" . "$cookie"
DISPLAY=:$number
export DISPLAY
"$@"
