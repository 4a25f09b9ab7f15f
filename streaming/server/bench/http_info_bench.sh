#!/bin/bash
# wrk against the control server's /info, with and without keep-alive,
# beside lighttpd serving a static file of the same size on the same
# machine. Each server gets one core (taskset), wrk two others. Not a test.
#
#   streaming/server/bench/http_info_bench.sh BUILD_DIR [SECONDS]
set -euo pipefail
build=${1:?build folder}
seconds=${2:-10}
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

http=$(free_port)
printf '[SS_HTTP]\ntaskthread=1\n' >"$work/config.ini"
taskset -c 0 "$build/bin/ostrix_server_host" --config-dir "$work" --mask 0x08 --rtsp-port 0 --http-port "$http" \
  >"$work/host.out" 2>&1 &
pids+=($!)
for _ in $(seq 100); do grep -q started "$work/host.out" && break; sleep 0.1; done

# lighttpd serves a copy of the /info reply as a file.
curl -s "http://127.0.0.1:$http/info" >"$work/info.xml"
static=$(free_port)
mkdir -p "$work/www" && cp "$work/info.xml" "$work/www/info"
cat >"$work/lighttpd.conf" <<CONF
server.document-root = "$work/www"
server.bind = "127.0.0.1"
server.port = $static
server.errorlog = "$work/lighttpd.err"
mimetype.assign = ("" => "text/xml")
CONF
taskset -c 1 lighttpd -D -f "$work/lighttpd.conf" &
pids+=($!)
sleep 0.5

run() {  # name url [wrk header]
  local out
  out=$(taskset -c 2,3 wrk -t2 -c50 -d"${seconds}s" ${3:+-H "$3"} "$2" 2>&1)
  printf '%-34s %s\n' "$1" "$(echo "$out" | awk '/Requests\/sec/ {print $2}') req/s, errors: $(echo "$out" | grep -E 'Socket errors|Non-2xx' | tr -s ' ' | tr '\n' ';')"
}
echo "reply size: $(wc -c <"$work/info.xml") bytes, $seconds s per run, 2 wrk threads, 50 connections"
run "ostrix /info keep-alive asked" "http://127.0.0.1:$http/info"
run "lighttpd static keep-alive" "http://127.0.0.1:$static/info"
run "ostrix /info Connection: close" "http://127.0.0.1:$http/info" "Connection: close"
run "lighttpd static Connection: close" "http://127.0.0.1:$static/info" "Connection: close"
