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
# Widgets need no OpenGL; without this the platform probes GLX through Mesa's
# software driver, which it unloads at exit with an allocation still held
# (a leak the sanitizer build could not name).
QT_XCB_GL_INTEGRATION=none
export QT_QPA_PLATFORM QT_XCB_GL_INTEGRATION
exec xvfb-run -a -s "-screen 0 1280x1024x24" "$@"
