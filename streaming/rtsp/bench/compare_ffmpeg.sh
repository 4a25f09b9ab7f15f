#!/bin/bash
# CPU time per video frame: our receive path (assembler, RTP, depacketiser,
# queues) over a stream recorded from GStreamer's RTSP server, beside
# FFmpeg's own RTSP client reading the same server over interleaved TCP.
# Not a test. Usage: compare_ffmpeg.sh [build dir] [video frames]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../../build-rtsp}
frames=${2:-500}
seconds=$((frames / 25 + 5))
capture=$here/../tests/data/capture_gst.py
work=$(mktemp -d)
server=""
cleanup() {
  if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# Our side: the bytes of one session, recorded once, depacketised in memory.
/usr/bin/python3 "$capture" --frames "$frames" "$work" "$seconds" >/dev/null
RTSP_BENCH_STREAM=$work/h264_pcmu.bin "$build/bin/rtp_depacketize_bench" --benchmark_format=json \
  >"$work/ours.json" 2>/dev/null

# FFmpeg's side: a fresh server with the same pipeline, read to the same count.
/usr/bin/python3 "$capture" --frames "$frames" --serve h264_pcmu "$((seconds + 30))" >"$work/url" &
server=$!
for _ in $(seq 50); do [ -s "$work/url" ] && break; sleep 0.2; done
url=$(head -1 "$work/url")
/usr/bin/python3 - "$url" "$frames" "$work/ours.json" <<'PY'
import json, re, resource, subprocess, sys
url, frames = sys.argv[1], sys.argv[2]
ours = json.load(open(sys.argv[3]))["benchmarks"][0]["cpu_s_per_frame"]
def ffmpeg(count):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    run = subprocess.run(["ffmpeg", "-hide_banner", "-nostdin", "-rtsp_transport", "tcp", "-i", url,
                          "-frames:v", str(count), "-c", "copy", "-f", "null", "-"],
                         capture_output=True, text=True, timeout=300)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    got = re.findall(r"frame=\s*(\d+)", run.stderr)
    return (int(got[-1]) if got else 0,
            after.ru_utime + after.ru_stime - before.ru_utime - before.ru_stime)


n, cpu = ffmpeg(int(frames))
n_small, cpu_small = ffmpeg(max(int(frames) // 5, 1))
theirs = cpu / max(n, 1)
# Start-up and probing weigh on a short run; the marginal cost leaves them out.
marginal = (cpu - cpu_small) / max(n - n_small, 1)
print("ffmpeg: %d video frames, %.3f s CPU, %.0f ns CPU per frame (%.0f ns marginal)"
      % (n, cpu, theirs * 1e9, marginal * 1e9))
print("ours:   %.0f ns CPU per frame" % (ours * 1e9))
print("ratio ffmpeg / ours: %.1f overall, %.1f marginal" % (theirs / ours, marginal / ours))
PY
