#!/bin/sh
# Sets everything up and runs every test; starts Xvfb when no display is set.
set -eu
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/tools/setup.sh"
cd "$root/build"
# Qt wants a private runtime folder; without one every GUI test says so.
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
    XDG_RUNTIME_DIR="$(mktemp -d)"
    export XDG_RUNTIME_DIR
fi
if [ -n "${DISPLAY:-}" ]; then
    exec ctest --output-on-failure -j "$(nproc)" "$@"
fi
exec xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure -j "$(nproc)" "$@"
