#!/bin/sh
# Runs one libFuzzer target the same way on every machine and every rerun,
# so that a commit gets the same answer each time:
#   run_fuzzer.sh <fuzzer> <runs> <seed folder> <work folder>
# 1. Replay: every input of the seed folder, once each, in name order (the
#    inputs that reach the target's main paths, and every input that ever
#    found a fault there).
# 2. Explore: from those seeds, with a fixed random seed, for a fixed number
#    of executions. The seeds are named one by one in name order
#    (-seed_inputs), never read by listing a folder, whose order differs
#    between file systems; what the run finds goes to a corpus folder that
#    is emptied first, so no earlier run changes where this one starts.
# A failure names the input that failed and the one command that reproduces
# it; the inputs the exploration finds faults with are kept in
# <work folder>/findings/, which is never emptied.
set -u
fuzzer=$1
runs=$2
seeds=$3
work=$4
seed=1
name=$(basename "$fuzzer")

# The limits and sanitizer options, the same as the campaign's.
. "$(dirname "$0")/fuzz_limits.sh"
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}$FUZZ_ASAN_OPTIONS"
options="-rss_limit_mb=$FUZZ_RSS_LIMIT_MB -malloc_limit_mb=$FUZZ_MALLOC_LIMIT_MB -timeout=$FUZZ_TIMEOUT_S"
# What the exploration must not depend on:
# - addresses: libFuzzer's comparison tracing takes the values the code
#   compares into its mutations, and addresses are among them; they move
#   with the checkout's path, the environment, the timing of libraries'
#   start-up (libhwy, which FFmpeg's libavcodec loads, allocates as many
#   blocks as its timer measurement takes) and ASan's timed release of free
#   memory. So the exploration does without comparison tracing (the
#   campaign, scripts/fuzz, keeps it), lays the address space out the same
#   each time and leaves the allocator's free memory where it is;
# - the date and zone: the code reads them (expiry checks; libxml2 seeds
#   its hashes from the clock), so the clock stands still at one moment in
#   UTC, while the monotonic clock that waits and time-outs run on goes on.
export TZ=UTC
explore_options="-use_cmp=0"
fixed=""
if setarch "$(uname -m)" -R true 2>/dev/null; then
  fixed="setarch $(uname -m) -R"
fi
faketime_lib=$(ls /usr/lib/*/faketime/libfaketimeMT.so.1 2>/dev/null | head -n 1)
if [ -n "$faketime_lib" ]; then
  fixed="$fixed env LD_PRELOAD=$faketime_lib FAKETIME=2026-01-01_12:00:00 FAKETIME_FMT=%Y-%m-%d_%T FAKETIME_DONT_FAKE_MONOTONIC=1"
else
  echo "$name: no libfaketime (package faketime): the clock is not fixed; this run's figures may differ from another's" >&2
fi

mkdir -p "$work/findings"
rm -f "$work/summary"
list="$work/seeds.txt"
# Name order in the C locale: the same everywhere.
LC_ALL=C find "$seeds" -type f ! -name '.*' | LC_ALL=C sort >"$list"
count=$(wc -l <"$list")
if [ "$count" -eq 0 ]; then
  echo "$name: no seed in $seeds" >&2
  exit 1
fi

# 1. Replay, in one process: libFuzzer names each input as it runs it, so
# the last one named is the one that failed.
echo "$name: replaying the $count seeds of $seeds"
# shellcheck disable=SC2086,SC2046
if ! xargs -d '\n' $fixed "$fuzzer" $options <"$list" >"$work/replay.log" 2>&1; then
  cat "$work/replay.log" >&2
  failed=$(sed -n 's/^Running: //p' "$work/replay.log" | tail -n 1)
  echo "$name: FAILED on the seed ${failed:-?}" >&2
  echo "$name: reproduce with: $fuzzer ${failed:-<seed>}" >&2
  exit 1
fi

# 2. Explore, inside the work folder, on a copy of the seeds, with relative
# paths only and an environment of its own: the arguments and environment
# the fuzzer starts with (and with them where its stack begins) are then
# the same whatever folder the checkout is in and whoever runs it.
rm -rf "$work/corpus" "$work/seeds"
mkdir -p "$work/corpus" "$work/seeds"
while IFS= read -r input; do cp "$input" "$work/seeds/"; done <"$list"
(cd "$work/seeds" && LC_ALL=C ls | sed 's|^|seeds/|' | tr '\n' ',' | sed 's/,$//') >"$work/seed_inputs.txt"
ln -sf "$fuzzer" "$work/fuzzer"
echo "$name: exploring from seed $seed for $runs runs"
# shellcheck disable=SC2086
(cd "$work" && exec env -i PATH=/usr/bin:/bin ASAN_OPTIONS="$ASAN_OPTIONS" TZ=UTC $fixed ./fuzzer $options $explore_options -seed="$seed" -runs="$runs" -reload=0 \
  -print_final_stats=1 -artifact_prefix=findings/ -seed_inputs=@seed_inputs.txt corpus) >"$work/explore.log" 2>&1
status=$?
if [ "$status" -ne 0 ]; then
  cat "$work/explore.log" >&2
  found=$(sed -n 's/.*Test unit written to \(.*\)$/\1/p' "$work/explore.log" | tail -n 1)
  [ -n "$found" ] && found="$work/$found"
  echo "$name: FAILED while exploring (status $status)" >&2
  if [ -n "$found" ]; then
    echo "$name: the input: $found" >&2
    echo "$name: reproduce with: $fuzzer $found" >&2
  fi
  echo "$name: the whole run again: $0 $fuzzer $runs $seeds $work" >&2
  exit 1
fi
# Where the run ended: coverage, features and corpus, the same on every
# rerun (the speed and memory figures after them are the machine's).
done_line=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$work/explore.log" | tail -n 1 | sed 's/ exec\/s:.*//')
new=$(sed -n 's/^stat::new_units_added:[[:space:]]*//p' "$work/explore.log")
echo "$name: $count seeds; ${done_line:-no final line}; new inputs: ${new:-?}" | tee "$work/summary"
exit 0
