#!/bin/sh
# Builds everything with AddressSanitizer, LeakSanitizer and UndefinedBehavior-
# Sanitizer into build-asan/ and runs every test there (window tests start
# their own X servers). Extra arguments go to ctest. Needs what tools/setup.sh
# installs.
set -eu
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-asan"

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSARO_SANITIZE=ON
cmake --build "$build" -j "$(nproc)"

# Mesa unloads its GL driver before the leak check runs, and what the driver's
# globals still point to would then count as leaked: keep the driver loaded.
# It then comes before the sanitizer runtime, hence verify_asan_link_order=0.
dri="$(find /usr/lib -path '*/dri/swrast_dri.so' 2>/dev/null | head -n 1)"
export LD_PRELOAD="$dri${LD_PRELOAD:+:$LD_PRELOAD}"
export ASAN_OPTIONS="verify_asan_link_order=0:check_initialization_order=1:strict_init_order=1:detect_stack_use_after_return=1"
export LSAN_OPTIONS="suppressions=$root/tools/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# The install test builds a program of its own against the instrumented module.
export LDFLAGS="-fsanitize=address,undefined"

cd "$build"
exec ctest --output-on-failure -j "$(nproc)" "$@"
