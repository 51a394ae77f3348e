#!/bin/sh
# Runs a program on a virtual X display of its own, through the xcb platform.
# xvfb-run picks a free display number (and tries the next one when another
# run took it meanwhile) and ends the server when the program ends.
# Usage: run-xvfb.sh <program> [args...]
if ! command -v xvfb-run >/dev/null 2>&1; then
    echo "run-xvfb.sh: xvfb-run is missing; tools/install-deps installs it (Debian packages xvfb and xauth)" >&2
    exit 1
fi
QT_QPA_PLATFORM=xcb
export QT_QPA_PLATFORM
exec xvfb-run -a -s "-screen 0 1280x1024x24" "$@"
