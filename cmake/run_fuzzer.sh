#!/bin/sh
# Runs one libFuzzer target for a bounded time:
#   run_fuzzer.sh <fuzzer> <default seconds> <corpus folder>
# ZARN_FUZZ_SECONDS, when set (scripts/test sets it from its total fuzz
# budget), caps the target's own default.
fuzzer=$1
seconds=$2
if [ -n "${ZARN_FUZZ_SECONDS:-}" ] && [ "$ZARN_FUZZ_SECONDS" -lt "$seconds" ]; then
  seconds=$ZARN_FUZZ_SECONDS
fi
corpus=$3
ASAN_OPTIONS=detect_leaks=1 exec "$fuzzer" -max_total_time="$seconds" -rss_limit_mb=1024 "$corpus"
