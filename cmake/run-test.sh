#!/bin/sh
# Runs one test executable in a fresh private home, so that its settings,
# temporary files and OpenOCD state never touch the user's or another test's.
# Usage: run-test.sh <home> <executable> [args...]
home=$1; shift
rm -rf "$home"
mkdir -p "$home/config" "$home/tmp"
# Qt's runtime folder too, which would else be one /tmp/runtime-<user> for
# every test of every build folder on the machine.
mkdir -m 700 "$home/runtime"
HOME=$home XDG_CONFIG_HOME=$home/config XDG_RUNTIME_DIR=$home/runtime TMPDIR=$home/tmp QT_QPA_PLATFORM=offscreen
export HOME XDG_CONFIG_HOME XDG_RUNTIME_DIR TMPDIR QT_QPA_PLATFORM
exec "$@"
