# Sourced by the window benchmarks' scripts after they set $top (the checkout)
# and $bench (the program they run), with the script's own arguments: checks
# the tools, runs the script again on a virtual X display (xvfb-run) when
# there is no display and xvfb-run is installed, else on the offscreen
# platform, and names the platform in $platform. $home is a private home and
# temporary directory (settings, the tracking file, the simulated device and
# the images are the benchmark's own), with the folder img/ for images; it
# goes when the script ends.
name=$(basename "$0")
if [ ! -x "$bench" ]; then
  echo "$name: $bench is missing; build first (tools/setup-and-test or tools/setup-and-run builds build/release)" >&2
  exit 1
fi
for tool in objcopy openocd awk; do
  command -v "$tool" >/dev/null || { echo "$name: $tool is missing (tools/install-deps)" >&2; exit 1; }
done
if [ -z "${DISPLAY:-}" ] && [ -z "${VXP_BENCH_DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
  VXP_BENCH_DISPLAY="virtual X display (xvfb-run)" exec "$top/cmake/run-xvfb.sh" "$0" "$@"
fi
if [ -n "${DISPLAY:-}" ]; then
  export QT_QPA_PLATFORM=xcb QT_XCB_GL_INTEGRATION=none
  platform=${VXP_BENCH_DISPLAY:-display $DISPLAY}
else
  export QT_QPA_PLATFORM=offscreen
  platform="offscreen platform (no display, no xvfb-run)"
fi

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/config" "$home/tmp" "$home/img"
export HOME=$home XDG_CONFIG_HOME=$home/config TMPDIR=$home/tmp
export VXP_SIM_STEP_MS=0 VXP_SIM_INIT_MS=0
unset VXBRIDGE_SIM_CONFIG VXP_SIM_SCENARIO

image() {  # image <KiB>: random bytes at 0 as Intel HEX, $home/img/i<KiB>k.hex
  head -c $(($1 * 1024)) /dev/urandom >"$home/img/i$1k.bin"
  objcopy -I binary -O ihex "$home/img/i$1k.bin" "$home/img/i$1k.hex"
  rm "$home/img/i$1k.bin"
}
