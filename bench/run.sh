#!/bin/sh
# run.sh SQUARES BASELINE PEAK_RSS: measures one whole dialogue of squares
# against the plain stdio baseline and prints the ratios.
#
# Instructions are counted by callgrind, not timed, so the figure repeats on a
# busy machine. Peak memory is the smallest peak resident set size of several
# interleaved native runs: what the noise adds is never below the true figure.
#
# Every measured run gets the same small environment: the loader's start-up
# work grows with the environment, so the caller's would change the figures.
set -eu
squares=$1 baseline=$2 peak_rss=$3
runs=11
fixed_env="env -i PATH=/usr/bin:/bin LC_ALL=C.UTF-8"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

printf '7\n-3\n0\n46341\n' > "$work/input"

# Both must do the same work: the same sixteen records.
"$squares" < "$work/input" > "$work/squares.out"
"$baseline" < "$work/input" > "$work/baseline.out"
cmp -s "$work/squares.out" "$work/baseline.out" || {
	echo "bench: squares and the baseline do not write the same records" >&2
	exit 1
}

instructions() {
	$fixed_env valgrind --tool=callgrind --callgrind-out-file=/dev/null "$1" < "$work/input" 2>&1 >/dev/null |
		sed -n 's/.*Collected : *\([0-9]*\).*/\1/p'
}

least_peak_rss() {
	sort -n "$1" | head -n 1
}

i=0
while [ $i -lt $runs ]; do
	$fixed_env "$peak_rss" "$work/input" "$squares" >> "$work/squares.rss"
	$fixed_env "$peak_rss" "$work/input" "$baseline" >> "$work/baseline.rss"
	i=$((i + 1))
done

si=$(instructions "$squares") bi=$(instructions "$baseline")
sm=$(least_peak_rss "$work/squares.rss") bm=$(least_peak_rss "$work/baseline.rss")
# A figure that is missing or not a whole number above zero (callgrind or
# the probe failed) would make any ratio meaningless.
for figure in "instructions of squares:$si" "instructions of the baseline:$bi" \
	"peak memory of squares:$sm" "peak memory of the baseline:$bm"; do
	case ${figure##*:} in
	'' | *[!0-9]* | 0)
		echo "bench: no measure of the ${figure%:*} (got '${figure##*:}')" >&2
		exit 1
		;;
	esac
done

awk -v si="$si" -v bi="$bi" -v sm="$sm" -v bm="$bm" 'BEGIN {
	ir = si / bi; mr = sm / bm
	printf "%-10s %14s %16s\n", "", "instructions", "peak RSS (KiB)"
	printf "%-10s %14d %16d\n", "baseline", bi, bm
	printf "%-10s %14d %16d\n", "squares", si, sm
	printf "%-10s %14.3f %16.3f\n", "ratio", ir, mr
	printf "%-10s %14s %16s\n", "target", "<= 1.220", "<= 1.050"
	ok = ir <= 1.22 && mr <= 1.05
	print ok ? "within targets" : "OUTSIDE TARGETS"
	exit !ok
}'
