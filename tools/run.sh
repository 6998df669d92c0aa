#!/bin/sh
# Sets everything up and starts the viewer on the delivered Axis.STL.
set -eu
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/tools/setup.sh"
cd "$root/models"
exec "$root/build/src/app/tessaro" "$@"
