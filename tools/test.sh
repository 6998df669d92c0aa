#!/bin/sh
# Sets everything up and runs every test. Tests that show windows start an
# X server of their own (tests/own_display.sh), so no display is needed.
set -eu
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/tools/setup.sh"
cd "$root/build"
exec ctest --output-on-failure -j "$(nproc)" "$@"
