#!/bin/bash
# Builds the fuzz targets with clang in their own build folder and runs each for
# FUZZ_SECONDS (default 60), one after the other, on a working corpus seeded
# from fuzz/corpus/<target>. Prints per target the corpus size, libFuzzer's
# last cov:/ft: figures and whether it found a crash, a hang or a leak (the
# input is kept under $FUZZ_BUILD/artifacts/<target>/). Exits 1 if any did.
# Usage: fuzz/run.sh [target ...]   (FUZZ_SECONDS, FUZZ_BUILD, FUZZ_JOBS)
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${FUZZ_SECONDS:-60}
build=${FUZZ_BUILD:-$root/build-fuzz}
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(link_reply dbf_read profile_text report_period tcp_endpoint publish_queue number_text)

CXX=clang++ cmake -S "$root/fuzz" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null || exit 2
cmake --build "$build" -j "${FUZZ_JOBS:-2}" || exit 2

status=0
summary=()
for target in "${targets[@]}"; do
    corpus=$build/corpus/$target
    artifacts=$build/artifacts/$target
    mkdir -p "$corpus" "$artifacts"
    cp -n "$root/fuzz/corpus/$target/"* "$corpus/" 2>/dev/null
    log=$build/$target.log
    echo "== $target: $seconds s"
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
        "$build/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$artifacts/" "$corpus" >"$log" 2>&1
    rc=$?
    last=$(grep -E '^#[0-9]+' "$log" | tail -1)
    cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
    ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    found=$(ls "$artifacts" | wc -l)
    result=clean
    if [ $rc -ne 0 ] || [ "$found" -gt 0 ]; then
        result="FOUND ($(ls "$artifacts" | sed 's/-.*//' | sort | uniq -c | xargs))"
        status=1
    fi
    summary+=("$(printf '%-14s runs %-9s corpus %-5s cov %-6s ft %-6s %s' "$target" "${runs:-?}" \
        "$(ls "$corpus" | wc -l)" "${cov:-?}" "${ft:-?}" "$result")")
done
printf '%s\n' "${summary[@]}"
exit $status
