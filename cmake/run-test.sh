#!/bin/sh
# Runs one test executable in a fresh private home, so that its settings,
# temporary files and OpenOCD state never touch the user's or another test's.
# Usage: run-test.sh <home> <executable> [args...]
home=$1; shift
rm -rf "$home"
mkdir -p "$home/config" "$home/tmp"
HOME=$home XDG_CONFIG_HOME=$home/config TMPDIR=$home/tmp QT_QPA_PLATFORM=offscreen
export HOME XDG_CONFIG_HOME TMPDIR QT_QPA_PLATFORM
exec "$@"
