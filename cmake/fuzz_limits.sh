# The limits every fuzz target runs under, stated once: CI's fuzz phase
# (cmake/run_fuzzer.sh sources this file) and the campaign (scripts/fuzz
# reads it) use the same figures and the same sanitizer options, so an input
# the campaign clears cannot trip the gate. Why these figures: README,
# "Fuzzing".

# The whole process over this is a fault: a target replaying its seeds
# peaks at 40 to 130 MB under ASan, and ten minutes of exploration add
# ASan's quarantine of freed blocks (256 MB), the allocator's free memory,
# which is never given back (below), and libFuzzer's corpus, to at most
# about 830 MB (relay_handler_fuzz, fuzz_rtp_depacketizer).
FUZZ_RSS_LIMIT_MB=1024
# One allocation over this is a fault. The MP4 reader bounds FFmpeg's
# allocations at 512 MB (av_max_alloc): FFmpeg reserves a buffer by a
# length a file states before it reads it, and a reservation it never
# fills holds no memory; no honest input of any target makes one
# allocation over 16 MB (every target's seeds replay under
# -malloc_limit_mb=16). So only what passes that bound is a fault here;
# what a file makes FFmpeg fill counts in the whole process above.
FUZZ_MALLOC_LIMIT_MB=512
# A unit that runs this long is a hang: an honest input runs in
# milliseconds, a slow one under the sanitizers in a few seconds, even on
# two busy cores.
FUZZ_TIMEOUT_S=30
# Leaks are faults; freed memory stays with the allocator rather than going
# back to the system on a timer, so where the heap's blocks lie (and with
# them a run's path) does not depend on timing.
FUZZ_ASAN_OPTIONS=detect_leaks=1:allocator_release_to_os_interval_ms=-1
