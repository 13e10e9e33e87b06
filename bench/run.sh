#!/bin/sh
# Builds the benchmarks (make bench) and runs them one after the other; each
# prints its own report, and a summary of the key figures comes at the end.
set -u
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${BUILD:-build}-bench
make -C "$root" bench >/dev/null || { echo "bench: the build failed (run 'make bench' to see why)"; exit 1; }

log=$(mktemp)
part=$(mktemp)
trap 'rm -f "$log" "$part"' EXIT
status=0
for b in bench_filelist bench_sort bench_tree bench_tree_window bench_render bench_idle bench_startup bench_compare bench_viewer bench_copy; do
    exe="$root/$build/bench/$b"
    if [ ! -x "$exe" ]; then
        echo "$b: not built"
        status=1
        continue
    fi
    echo
    echo "== $b"
    timeout "${BENCH_TIMEOUT:-900}" "$exe" >"$part" 2>&1
    rc=$?
    cat "$part"
    cat "$part" >>"$log"
    [ "$rc" -eq 0 ] || { echo "$b: exit status $rc"; status=1; }
done

echo
echo "== summary"
grep '^SUMMARY' "$log" | sed 's/^SUMMARY //'
grep -q '^WARNING\|^  WARNING' "$log" && { echo "(some checks printed a WARNING above)"; status=1; }
exit $status
