#!/bin/bash
# The RTSP server against GStreamer's RTSP server (gst_rtsp_host.py), one
# core each (taskset), both driven by the same load client (ostrix_rtsp_load) over
# interleaved TCP (or UDP, below). Not a test. Build first:
#   cmake --build build --target ostrix_rtsp_load ostrix_live_file_host ostrix_server_host
# then
#   streaming/server/bench/rtsp_server_bench.sh BUILD_DIR live   [COUNTS...]
#   streaming/server/bench/rtsp_server_bench.sh BUILD_DIR vod    [COUNTS...]
#   streaming/server/bench/rtsp_server_bench.sh BUILD_DIR memory [COUNT]
#
# live    viewers of one 2 Mb/s H.264 + AAC live channel: our server with a
#         host feeding the channel from an MP4 file (ostrix_live_file_host),
#         GStreamer with one shared media playing the same file. For each
#         count, a fresh server of each kind in turn; a kind stops after two
#         counts in a row where a viewer lost a packet or fell behind.
# vod     viewers of the same MP4 file, each from its start: our VOD server
#         (ostrix_server_host) against a GStreamer media per viewer; a viewer
#         counts when its packets came on time (--late-ms) and none was lost.
# memory  the servers' resident memory before and with COUNT (3000) viewers
#         of the live channel, per viewer. A server that falls behind holds
#         a backlog: here the servers get MEMORY_CPUS and our server eight
#         session threads (its default), and our server also serves the channel nearly
#         idle (one sample in 25 fed), which gives the viewers' own memory.
#
# Each run prints the load client's line; the end gives the largest count
# every viewer got through, the ratio, and CPU per viewer at the first count.
# UDP=1: the viewers take their media over UDP (both servers), not
# interleaved on the RTSP connection. UDP_GRO=1: the load client's UDP
# sockets take a segmented send as one receive; on loopback the receive
# runs on the sending CPU, and without it the split of our server's
# segmented sends into datagrams is charged to the server.
# RPS_CPUS=MASK (hex, e.g. 30 for CPUs 4,5): receive packet steering on the
# loopback device sends the receiving side's work to those CPUs (the load
# client's), as a network would leave it to the receiving machine; needs
# root. The old mask comes back when the script ends, however it ends.
# Each line then ends with backlog_drops=N: packets the kernel dropped
# because a receiving CPU's backlog was full (netdev_max_backlog), which a
# steered receive can meet where a network card would not.
# NETNS=1: the load client runs in a network namespace of its own, joined
# to the server's by a veth pair (10.77.0.1 server, 10.77.0.2 client), as
# two machines on a link: the client side's receive runs in a NAPI thread
# on LOAD_CPUS and is spread over them, so the server's CPU pays its sends
# up to the link (with the wake-ups of that thread, as a card's doorbell)
# and no more; a segmented UDP send crosses the link whole, as to a card
# that segments (NETNS_USO=0: the server's side splits it, as for a card
# that cannot; the kernel then delivers a few datagrams after later ones of
# their flow, as it does for a plain program's segmented sends there: the
# load client counts those as reordered_packets, not lost). TCP is segmented on the server's side, as for a card
# without segmentation offload (the veth would otherwise run the client's
# receive of offloaded TCP on the server's CPU). What the client sends
# back (requests, reports, acks) is received in the client's own context. Needs root and ethtool; the namespace goes
# when the script ends. Each line then ends with link_drops=N: packets the
# link dropped (its ring full).
# Environment: SERVER_CPU (default 6), LOAD_CPUS (4,5), MEMORY_CPUS (2,3,6,7), SECONDS_PER_RUN (10),
# LATE_MS (500), CLIP_SECONDS (300), VIDEO_KBPS (1900: with the audio, about
# 2 Mb/s), KEEP=1 keeps the work folder. REPEAT=N (live and vod) runs the
# whole comparison N times, the two servers in turn each time, and ends
# with the medians of the CPU per viewer at the first count and of the
# runs' ratios: on a shared or virtual machine one pair of runs can land
# far from the next.
set -euo pipefail
build=${1:?build folder}
mode=${2:?live, vod or memory}
shift 2
server_cpu=${SERVER_CPU:-6}
task_threads=1
connecting=64
load_cpus=${LOAD_CPUS:-4,5}
load_threads=$(($(taskset -c "$load_cpus" nproc)))  # one per CPU it may use
window=${SECONDS_PER_RUN:-10}
late_ms=${LATE_MS:-500}
clip_seconds=${CLIP_SECONDS:-300}
video_kbps=${VIDEO_KBPS:-1900}
here=$(cd "$(dirname "$0")" && pwd)
bin=$(cd "$build/bin" && pwd)
work=$(mktemp -d)
server_pid=
rps_file=/sys/class/net/lo/queues/rx-0/rps_cpus
rps_old=
netns=
server_ip=127.0.0.1
cleanup() {
  if [ -n "$netns" ]; then ip netns del "$netns" || echo "could not delete the namespace $netns" >&2; fi
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  if [ -n "$rps_old" ]; then echo "$rps_old" >"$rps_file" || echo "could not restore $rps_file to $rps_old" >&2; fi
  if [ "${KEEP:-0}" = 1 ]; then echo "work folder: $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP  # through the EXIT trap
if [ -n "${RPS_CPUS:-}" ]; then
  rps_old=$(cat "$rps_file")
  echo "$RPS_CPUS" >"$rps_file"
fi
# The client's side of the link: GRO on makes the veth receive through NAPI,
# threaded so that its work runs on the client's CPUs.
if [ "${NETNS:-0}" = 1 ]; then
  netns=zarn-bench-$$
  ip netns add "$netns"
  ip link add "zb$$s" type veth peer name "zb$$c" netns "$netns"
  ip addr add 10.77.0.1/24 dev "zb$$s"
  ip link set "zb$$s" up
  # A queue in front of the link, as in front of a card: with a full ring
  # the link holds packets back there rather than dropping them.
  tc qdisc replace dev "zb$$s" root pfifo limit 10000
  [ "${NETNS_USO:-1}" = 1 ] || ethtool -K "zb$$s" tx-udp-segmentation off >/dev/null
  ip -n "$netns" addr add 10.77.0.2/24 dev "zb$$c"
  ip -n "$netns" link set lo up
  ip -n "$netns" link set "zb$$c" up
  # With GRO on at the client's end and TCP segmentation off at the server's,
  # the veth puts what the server sends into a ring read by a NAPI thread;
  # otherwise the whole receive would run on the server's CPU inside its send.
  ethtool -K "zb$$s" tso off >/dev/null
  ip netns exec "$netns" ethtool -K "zb$$c" gro on
  ip netns exec "$netns" sh -c "echo 1 >/sys/class/net/zb$$c/threaded"
  for napi in $(pgrep "^napi/zb$$c"); do taskset -pc "$load_cpus" "$napi" >/dev/null; done
  # The link's one receive queue spreads its flows over the client's CPUs,
  # as a receiving card's queues would.
  ip netns exec "$netns" sh -c "echo $(taskset -c "$load_cpus" python3 -c \
    'import os; print(format(sum(1 << c for c in os.sched_getaffinity(0)), "x"))') >/sys/class/net/zb$$c/queues/rx-0/rps_cpus"
  # Neighbours known from the start: a burst of first replies waiting for
  # address resolution would be dropped (three wait) and retried seconds later.
  ip neigh replace 10.77.0.2 dev "zb$$s" nud permanent \
    lladdr "$(ip netns exec "$netns" cat "/sys/class/net/zb$$c/address")"
  ip -n "$netns" neigh replace 10.77.0.1 dev "zb$$c" nud permanent lladdr "$(cat "/sys/class/net/zb$$s/address")"
  server_ip=10.77.0.1
fi
in_client_ns() { if [ -n "$netns" ]; then ip netns exec "$netns" "$@"; else "$@"; fi; }
link_drops() {
  echo $(($(cat "/sys/class/net/zb$$s/statistics/tx_dropped") +
    $(ip netns exec "$netns" cat "/sys/class/net/zb$$c/statistics/rx_dropped")))
}
ulimit -n "$(ulimit -Hn)"

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# VIDEO_KBPS + 96 kb/s of audio: noise keeps the encoder at its rate without filler.
clip=$work/clip.mp4
ffmpeg -v error -y -f lavfi -i "testsrc2=size=640x360:rate=25,noise=alls=25:allf=t" \
  -f lavfi -i "sine=frequency=440:sample_rate=48000" -t "$clip_seconds" \
  -c:v libx264 -preset ultrafast -profile:v baseline -pix_fmt yuv420p -g 50 -b:v "${video_kbps}k" -maxrate "${video_kbps}k" -bufsize "${video_kbps}k" \
  -c:a aac -b:a 96k -ac 1 -movflags +faststart "$clip"
mkdir -p "$work/vod" && ln "$clip" "$work/vod/a.mp4"

# start_server KIND: our live host, our VOD host, GStreamer live or VOD;
# sets server_pid and url.
start_server() {
  local port out=$work/server.out
  port=$(free_port)
  case $1 in
    ostrix-live|ostrix-idle)
      # An idle channel sends little: its viewers' sessions time out later.
      printf '[SS_RTSPSVR]\ntaskthread=%d\nrtsp.maxsession=5000\ntimeout=300000\n' "$task_threads" >"$work/config.ini"
      taskset -c "$server_cpu" "$bin/ostrix_live_file_host" --config-dir "$work" --rtsp-port "$port" --file "$clip" \
        --idle "$([ "$1" = ostrix-idle ] && echo 1 || echo 0)" >"$out" 2>&1 &
      url=rtsp://$server_ip:$port/live ;;
    ostrix-vod)
      printf '[SS_RTSPSVR]\ntaskthread=1\nrtsp.maxsession=5000\n[SS_VOD]\ntaskthread=1\nopenerThread=1\nwaitingLimit=100\n' >"$work/config.ini"
      printf 'maxSession=5000\n[publish]\nname=vod\n[vod]\ntype=2\npath=%s\n' "$work/vod" >>"$work/config.ini"
      taskset -c "$server_cpu" "$bin/ostrix_server_host" --config-dir "$work" --mask 0x5 --rtsp-port "$port" \
        >"$out" 2>&1 &
      url=rtsp://$server_ip:$port/vod/a.mp4 ;;
    gst-live|gst-vod)
      taskset -c "$server_cpu" /usr/bin/python3 "$here/gst_rtsp_host.py" --address "$server_ip" --port "$port" --file "$clip" --audio \
        $([ "${UDP:-0}" = 1 ] && echo --udp) \
        --mode "${1#gst-}" --mount "$([ "$1" = gst-live ] && echo /live || echo /vod/a.mp4)" >"$out" 2>&1 &
      url=rtsp://$server_ip:$port$([ "$1" = gst-live ] && echo /live || echo /vod/a.mp4) ;;
  esac
  server_pid=$!
  for _ in $(seq 100); do grep -q started "$out" && return 0; sleep 0.1; done
  echo "the $1 server did not start:" >&2; cat "$out" >&2; return 1
}

stop_server() {
  kill "$server_pid" 2>/dev/null || true
  wait "$server_pid" 2>/dev/null || true
  server_pid=
}

# Packets dropped so far on a full receive backlog, all CPUs.
backlog_drops() {
  local sum=0 drops
  while read -r _ drops _; do sum=$((sum + 16#$drops)); done </proc/net/softnet_stat
  echo "$sum"
}

# run KIND COUNT: one load-client line, prefixed with the kind.
run() {
  start_server "$1"
  sleep 1  # the live channel gets going; GStreamer's host imports
  local line drops lost
  drops=$(backlog_drops)
  [ -z "$netns" ] || lost=$(link_drops)
  line=$(in_client_ns taskset -c "$load_cpus" "$bin/ostrix_rtsp_load" "$url" --viewers "$2" --seconds "$window" --threads "$load_threads" \
    --connecting "$connecting" --setup-seconds 90 --late-ms "$late_ms" --server-pid "$server_pid" --udp "${UDP:-0}" --udp-gro "${UDP_GRO:-0}")
  stop_server
  [ -n "${RPS_CPUS:-}" ] && line+=" backlog_drops=$(($(backlog_drops) - drops))"
  [ -z "$netns" ] || line+=" link_drops=$(($(link_drops) - lost))"
  echo "$1 $line"
}

field() { sed -n "s/.* $1=\([^ ]*\).*/\1/p" <<<"$2"; }

# compare SERVER_A SERVER_B COUNTS...: each count for both kinds in turn.
compare() {
  local a=$1 b=$2 line kind n
  shift 2
  declare -A best=([$a]=0 [$b]=0) failed=([$a]=0 [$b]=0) misses=([$a]=0 [$b]=0) cpu=()
  for n in "$@"; do
    for kind in "$a" "$b"; do
      [ "${failed[$kind]}" = 1 ] && continue
      line=$(run "$kind" "$n")
      echo "$line"
      # A busy machine can fail one count and pass the next: a kind stops
      # after two failed counts in a row.
      if [ "$(field ok "$line")" = "$n" ]; then
        best[$kind]=$n; misses[$kind]=0
      else
        misses[$kind]=$((${misses[$kind]} + 1)); [ "${misses[$kind]}" -lt 2 ] || failed[$kind]=1
      fi
      [ -z "${cpu[$kind]:-}" ] && cpu[$kind]=$(field cpu_us_per_viewer_s "$line")
    done
  done
  echo "largest count with every viewer ok: $a=${best[$a]} $b=${best[$b]}" \
    "ratio=$(python3 -c "print(round(${best[$a]}/max(${best[$b]},1), 2))")"
  echo "server CPU per viewer at $1 viewers (us per second): $a=${cpu[$a]} $b=${cpu[$b]}" \
    "ratio=$(python3 -c "print(round(${cpu[$a]}/max(${cpu[$b]},1e-9), 2))")"
  cpu_runs+=("${cpu[$a]} ${cpu[$b]}")
}

# repeat SERVER_A SERVER_B COUNTS...: compare REPEAT times, then the medians.
cpu_runs=()
repeat() {
  local a=$1 b=$2 r
  for r in $(seq "${REPEAT:-1}"); do compare "$@"; done
  [ "${REPEAT:-1}" -gt 1 ] || return 0
  printf '%s\n' "${cpu_runs[@]}" | python3 -c "
import statistics, sys
runs = [tuple(map(float, l.split())) for l in sys.stdin if l.strip()]
a = statistics.median(r[0] for r in runs); b = statistics.median(r[1] for r in runs)
ratios = statistics.median(r[0] / max(r[1], 1e-9) for r in runs)
print('medians over %d runs at $3 viewers (us per second): $a=%.1f $b=%.1f ratio=%.2f; median of the runs\' ratios=%.2f'
      % (len(runs), a, b, a / max(b, 1e-9), ratios))"
}

echo "$(date -u +%FT%TZ) transport $([ "${UDP:-0}" = 1 ] && echo "UDP (client GRO ${UDP_GRO:-0})" || echo TCP); $(nproc) cores ($(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | xargs)), load average" \
  "$(cut -d' ' -f1-3 /proc/loadavg); server on CPU $server_cpu, load client on $load_cpus; $window s windows;" \
  "loopback receive steering $(cat "$rps_file");" \
  "$([ -n "$netns" ] && echo "client in its own namespace over veth (segmenting link ${NETNS_USO:-1})" || echo "loopback")"
counts=("$@")
case $mode in
  live) [ $# -gt 0 ] || counts=(250 500 1000 1500 2000 2500 3000); repeat ostrix-live gst-live "${counts[@]}" ;;
  vod)
    # Our VOD server refuses a viewer (404) while 100 wait for an opener.
    connecting=32
    [ $# -gt 0 ] || counts=(25 50 75 100 150 200 300 400); repeat ostrix-vod gst-vod "${counts[@]}" ;;
  memory)
    server_cpu=${MEMORY_CPUS:-2,3,6,7}
    task_threads=8  # the default
    for kind in ostrix-idle ostrix-live gst-live; do run "$kind" "${1:-3000}"; done ;;
  *) echo "mode: live, vod or memory" >&2; exit 2 ;;
esac
