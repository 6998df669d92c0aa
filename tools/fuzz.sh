#!/bin/sh
# Builds the readers' libFuzzer targets with clang into build-fuzz/ and runs
# each on all cores, from seeds made by fuzz/make_seeds.py and the delivered
# model; the corpus grows in build-fuzz/corpus/. Replay one input with
# build-fuzz/fuzz/TARGET FILE.
#
#   tools/fuzz.sh [-t SECONDS | -r RUNS] [-j JOBS] [TARGET...]
#
# -t: time per target (default 60), -r: executions per target, split over the
# jobs; -j: parallel jobs (default: all cores); TARGET: fuzz_stlib, fuzz_vertab.
# A crash or mismatch leaves its input in build-fuzz/crashes/TARGET/ and makes
# the script fail; logs go to build-fuzz/logs/TARGET/.
set -eu
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-fuzz"

seconds=60
runs=""
jobs="$(nproc)"
while getopts t:r:j: opt; do
    case "$opt" in
    t) seconds="$OPTARG" ;;
    r) runs="$OPTARG" ;;
    j) jobs="$OPTARG" ;;
    *) sed -n '2,12p' "$0" >&2; exit 2 ;;
    esac
done
shift $((OPTIND - 1))
targets="${*:-fuzz_stlib fuzz_vertab}"

if ! command -v clang++ >/dev/null; then
    echo "fuzz.sh needs clang and its runtime: apt-get install clang libclang-rt-14-dev" >&2
    exit 2
fi
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
    -DTESSARO_FUZZ=ON -DBUILD_TESTING=ON >/dev/null
# shellcheck disable=SC2086
cmake --build "$build" -j "$(nproc)" --target $targets

seeds="$build/seeds"
rm -rf "$seeds"
python3 "$root/fuzz/make_seeds.py" "$seeds"
cp "$root/models/Axis.STL" "$seeds/"

if [ -n "$runs" ]; then
    limit="-runs=$(( (runs + jobs - 1) / jobs ))"
else
    limit="-max_total_time=$seconds"
fi

# The inputs' files live in memory where it can; a job that crashes leaves
# its file behind, so all of them go when the run ends.
memory=/dev/shm
[ -d "$memory" ] || memory="${TMPDIR:-/tmp}"
inputs="$(mktemp -d "$memory/tessaro-fuzz.XXXXXX")"
trap 'rm -rf "$inputs"' EXIT
export TMPDIR="$inputs"

status=0
for target in $targets; do
    corpus="$build/corpus/$target"
    crashes="$build/crashes/$target"
    logs="$build/logs/$target"
    rm -rf "$logs"
    mkdir -p "$corpus" "$crashes" "$logs"
    before="$(ls "$crashes" | wc -l)"
    # Each job writes fuzz-N.log into the working directory.
    (cd "$logs" && "$build/fuzz/$target" -dict="$root/fuzz/stl.dict" -max_len=4096 -timeout=10 \
        -artifact_prefix="$crashes/" -jobs="$jobs" -workers="$jobs" "$limit" -print_final_stats=1 \
        "$corpus" "$seeds" >/dev/null 2>&1) || true
    executions="$(cat "$logs"/fuzz-*.log | sed -n 's/^stat::number_of_executed_units: *//p' |
        awk '{ n += $1 } END { print n + 0 }')"
    found="$(( $(ls "$crashes" | wc -l) - before ))"
    echo "$target: $executions executions in $jobs jobs, $found new findings in $crashes"
    [ "$found" -eq 0 ] || status=1
done
exit "$status"
