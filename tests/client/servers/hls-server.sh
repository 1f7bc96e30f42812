#!/usr/bin/env bash
# SPDX-License-Identifier: LGPL-2.1-or-later
# Real servers for the tests of the client, the recorder (and the tools that
# follow streams): nginx serving a directory on 127.0.0.1 at a free port,
# with a configuration written here and every path (pid, logs, temp files)
# in the test's own directory; and media made by ffmpeg at test time.
#
# As a library:  . tests/client/servers/hls-server.sh
#   hls_require nginx ffmpeg        # missing tools: skip (exit 77), or fail under CI=true
#   hls_nginx_start WORK ROOT [tls] # sets HLS_PORT and HLS_BASE (http://127.0.0.1:PORT);
#                                   # with tls: HTTPS and HTTP/2 with a self-signed
#                                   # certificate, WORK/nginx/cert.pem (HLS_CA)
#   hls_nginx_stop WORK             # also run by the EXIT trap hls_cleanup_on_exit sets
#   hls_make_vod DIR NAME SECONDS [ffmpeg hls options...]
#   hls_make_fragments DIR SECONDS  # fMP4 fragments of 0.48 s for the low-latency origin
#   hls_ll_origin_start WORK DIR [ll-origin.py options...]   # sets HLS_LL_BASE; on the
#                                   # cores HLS_LL_ORIGIN_CPUS names (taskset -c) when set
#   hls_live_start DIR SECONDS NAME [ffmpeg options...]   # a live stream written in real time
# As a command (for programs that are not shell scripts):
#   hls-server.sh start WORK ROOT [tls]   # prints the port; nginx runs until stop, or
#                                   # until the program that ran this ends
#   hls-server.sh stop WORK
#   hls-server.sh fragments DIR SECONDS   # hls_make_fragments
#   hls-server.sh ll-start WORK DIR [ll-origin.py options...]   # prints the port of
#                                   # the low-latency origin, which runs until ll-stop, its
#                                   # --timeout, or the end of the program that ran this
#   hls-server.sh ll-stop WORK
set -uo pipefail

HLS_TIMEOUT_S=${HLS_TIMEOUT_S:-20}

hls_require() {
  local tool missing=()
  for tool in "$@"; do
    command -v "$tool" > /dev/null 2>&1 || [ -x "/usr/sbin/$tool" ] || missing+=("$tool")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "${CI:-}" = true ]; then
    echo "FAIL: missing ${missing[*]} (make deps installs them)"
    exit 1
  fi
  echo "skipped: missing ${missing[*]} (make deps installs them)"
  exit 77
}

hls_nginx_binary() {
  command -v nginx 2> /dev/null || echo /usr/sbin/nginx
}

# A port nothing listens on now, chosen by the kernel.
hls_free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()'
}

hls_write_nginx_conf() {
  local work=$1 root=$2 port=$3 tls=${4:-} user_line="" listen
  listen="listen 127.0.0.1:$port;"
  if [ "$tls" = tls ]; then
    listen="listen 127.0.0.1:$port ssl http2; ssl_certificate $work/nginx/cert.pem; ssl_certificate_key $work/nginx/key.pem;"
  fi
  # nginx started by root would hand its workers to nobody, who cannot read
  # the test's directory: they stay the current user.
  [ "$(id -u)" = 0 ] && user_line="user $(id -un) $(id -gn);"
  mkdir -p "$work/nginx/scratch" "$work/nginx/logs"
  cat > "$work/nginx/nginx.conf" <<CONF
$user_line
daemon off;
worker_processes 1;
pid $work/nginx/nginx.pid;
error_log $work/nginx/logs/error.log warn;
events { worker_connections 256; }
http {
  # The combined format, whether the answer was compressed (its ratio, or -)
  # and the connection's serial number (connections reused or not).
  log_format tavhls '\$remote_addr - \$remote_user [\$time_local] "\$request" \$status '
    '\$body_bytes_sent "\$http_referer" "\$http_user_agent" gzip=\$gzip_ratio conn=\$connection';
  access_log $work/nginx/logs/access.log tavhls;
  client_body_temp_path $work/nginx/scratch/body;
  proxy_temp_path $work/nginx/scratch/proxy;
  fastcgi_temp_path $work/nginx/scratch/fastcgi;
  uwsgi_temp_path $work/nginx/scratch/uwsgi;
  scgi_temp_path $work/nginx/scratch/scgi;
  types {
    application/vnd.apple.mpegurl m3u8;
    video/mp2t ts;
    video/mp4 mp4 m4s;
    application/octet-stream key bin;
  }
  default_type application/octet-stream;
  sendfile on;
  keepalive_requests 10000;
  gzip on;
  gzip_min_length 1;
  gzip_types application/vnd.apple.mpegurl;
  server {
    $listen
    root $root;
    # Live playlists change under the server: never cached.
    location ~ \.m3u8\$ { add_header Cache-Control no-cache; }
    # A permanent redirect, so that the base URI is the URL after it.
    location ^~ /moved/ { rewrite ^/moved/(.*)\$ /\$1 permanent; }
    # An origin failing for good.
    location ^~ /broken/ { return 503; }
    # A slow link for the adaptive policy's tests: 256 KiB/s for each
    # answer, after the first second's worth that nginx sends at once.
    location ^~ /slow/ { limit_rate 256k; }
  }
}
CONF
}

hls_nginx_start() {
  local work=$1 root=$2 tls=${3:-} try scheme=http
  if [ "$tls" = tls ]; then
    scheme=https
    mkdir -p "$work/nginx"
    openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 \
      -addext subjectAltName=IP:127.0.0.1 -keyout "$work/nginx/key.pem" \
      -out "$work/nginx/cert.pem" > /dev/null 2>&1 || { echo "FAIL: openssl made no certificate"; return 1; }
    HLS_CA=$work/nginx/cert.pem
    export HLS_CA
  fi
  for try in 1 2 3 4 5; do
    HLS_PORT=$(hls_free_port)
    hls_write_nginx_conf "$work" "$root" "$HLS_PORT" "$tls"
    "$(hls_nginx_binary)" -p "$work/nginx" -c "$work/nginx/nginx.conf" \
      > "$work/nginx/logs/stdout.log" 2>&1 &
    echo $! > "$work/nginx/launcher.pid"
    local deadline=$((SECONDS + HLS_TIMEOUT_S))
    while [ $SECONDS -lt $deadline ]; do
      if ! kill -0 "$(cat "$work/nginx/launcher.pid")" 2> /dev/null; then
        break       # it exited: the port was taken after all, or the conf is wrong
      fi
      if python3 -c 'import socket, sys; socket.create_connection(("127.0.0.1", int(sys.argv[1])), 1)' \
          "$HLS_PORT" 2> /dev/null; then
        HLS_BASE="$scheme://127.0.0.1:$HLS_PORT"
        export HLS_PORT HLS_BASE
        return 0
      fi
      sleep 0.1
    done
    hls_nginx_stop "$work"
  done
  echo "FAIL: nginx did not start:"
  cat "$work/nginx/logs/stdout.log" "$work/nginx/logs/error.log" 2> /dev/null
  return 1
}

hls_nginx_stop() {
  local work=$1 pid
  [ -f "$work/nginx/launcher.pid" ] || return 0
  pid=$(cat "$work/nginx/launcher.pid")
  rm -f "$work/nginx/launcher.pid"
  kill -TERM "$pid" 2> /dev/null || return 0
  local deadline=$((SECONDS + HLS_TIMEOUT_S))
  while kill -0 "$pid" 2> /dev/null && [ $SECONDS -lt $deadline ]; do sleep 0.1; done
  kill -KILL "$pid" 2> /dev/null || true
}

# The test's directory, removed with nginx (and any process the test listed
# in HLS_PIDS) stopped when the script exits, whatever the outcome.
hls_cleanup_on_exit() {
  HLS_WORK=$1
  HLS_PIDS=()
  trap 'for p in "${HLS_PIDS[@]}"; do kill -TERM "$p" 2> /dev/null; done; hls_nginx_stop "$HLS_WORK"; rm -rf "$HLS_WORK"' EXIT
}

# SECONDS of a test picture (160x120, 25 frames/s) and a sine tone, as HLS
# in DIR/NAME.m3u8 with the options given after (segment type, keys, ...).
hls_make_vod() {
  local dir=$1 name=$2 seconds=$3
  shift 3
  mkdir -p "$dir"
  timeout "${HLS_FFMPEG_TIMEOUT_S:-120}" ffmpeg -nostdin -hide_banner -loglevel error -y \
    -f lavfi -i "testsrc=size=160x120:rate=25:duration=$seconds" \
    -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=$seconds" \
    -c:v libx264 -preset ultrafast -g 25 -pix_fmt yuv420p -c:a aac -b:a 64k \
    -f hls -hls_time 1 -hls_playlist_type vod "$@" "$dir/$name.m3u8"
}

# The hash of each decoded frame of one kind (v or a) of INPUT, one a line:
# what two recordings of the same media must agree on, whatever their
# container's timestamps.
hls_frame_hashes() {
  local input=$1 kind=$2
  timeout "${HLS_FFMPEG_TIMEOUT_S:-120}" ffmpeg -nostdin -hide_banner -loglevel error \
    -i "$input" -map "0:$kind" -f framemd5 - | grep -v '^#' | awk -F', *' '{print $NF}'
}

# The Python of the system, which has Debian's python3-aiohttp (a python3
# earlier in PATH may be another installation without it).
hls_aiohttp_python() {
  local py
  for py in /usr/bin/python3 python3; do
    if "$py" -c 'import aiohttp' 2> /dev/null; then
      echo "$py"
      return 0
    fi
  done
  return 1
}

# Like hls_require, for python3-aiohttp.
hls_require_aiohttp() {
  hls_aiohttp_python > /dev/null && return 0
  if [ "${CI:-}" = true ]; then
    echo "FAIL: python3-aiohttp is missing (make deps installs it)"
    exit 1
  fi
  echo "skipped: python3-aiohttp is missing (make deps installs it)"
  exit 77
}

# SECONDS of a test picture as fMP4 in DIR: init.mp4 and p0.m4s, p1.m4s, ...
# of 12 frames (0.48 s) each, every one starting with a key frame.
hls_make_fragments() {
  local dir=$1 seconds=$2
  mkdir -p "$dir"
  timeout "${HLS_FFMPEG_TIMEOUT_S:-120}" ffmpeg -nostdin -hide_banner -loglevel error -y \
    -f lavfi -i "testsrc=size=160x120:rate=25:duration=$seconds" \
    -c:v libx264 -preset ultrafast -g 12 -keyint_min 12 -sc_threshold 0 -pix_fmt yuv420p \
    -f hls -hls_time 0.48 -hls_segment_type fmp4 -hls_playlist_type vod \
    -hls_fmp4_init_filename init.mp4 -hls_segment_filename "$dir/p%d.m4s" "$dir/fragments.m3u8"
}

# The low-latency origin (ll-origin.py) serving DIR, stopped on exit with
# the test's other processes.
hls_ll_origin_start() {
  local work=$1 dir=$2 py port
  shift 2
  py=$(hls_aiohttp_python) || { echo "FAIL: no python3 with aiohttp"; return 1; }
  mkfifo "$work/ll-origin.port"
  # A benchmark keeps the origin off the cores it measures the client on.
  local pin=()
  [ -n "${HLS_LL_ORIGIN_CPUS:-}" ] && pin=(taskset -c "$HLS_LL_ORIGIN_CPUS")
  "${pin[@]}" "$py" "$(dirname "${BASH_SOURCE[0]}")/ll-origin.py" "$dir" "$@" \
    > "$work/ll-origin.port" 2> "$work/ll-origin.log" &
  HLS_PIDS+=($!)
  echo $! > "$work/ll-origin.pid"
  read -r -t "$HLS_TIMEOUT_S" port < "$work/ll-origin.port" ||
    { echo "FAIL: the low-latency origin did not start"; cat "$work/ll-origin.log"; return 1; }
  HLS_LL_BASE="http://127.0.0.1:$port"
  export HLS_LL_BASE
}

# A live stream that ffmpeg writes in real time (-re) into DIR/NAME for
# SECONDS: a sliding window of 4 segments of 2 s (a test picture and a
# tone; two seconds, so that a loaded machine that delays ffmpeg by a second
# does not make the playlist late against its target duration), with the
# options given after (-hls_flags delete_segments,
# single_file, -map with -var_stream_map and -master_pl_name, ...; NAME then
# holds %v).  Returns once the (first) media playlist lists three segments;
# ffmpeg is stopped on exit with the test's other processes.
hls_live_start() {
  local dir=$1 seconds=$2 name=$3 try first
  shift 3
  first=$dir/${name//%v/0}
  mkdir -p "$dir"
  timeout $((seconds + 60)) ffmpeg -nostdin -hide_banner -loglevel error -y -re \
    -f lavfi -i "testsrc=size=160x120:rate=25:duration=$seconds" \
    -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=$seconds" \
    -c:v libx264 -preset ultrafast -g 25 -pix_fmt yuv420p -c:a aac -b:a 64k \
    -f hls -hls_time 2 -hls_list_size 4 "$@" "$dir/$name" 2> "$dir.ffmpeg.log" &
  HLS_PIDS+=($!)
  for try in $(seq 1 $((HLS_TIMEOUT_S * 10))); do
    [ -f "$first" ] && [ "$(grep -c '^#EXTINF' "$first")" -ge 3 ] && return 0
    sleep 0.1
  done
  echo "FAIL: ffmpeg wrote no live playlist in $dir:"
  cat "$dir.ffmpeg.log"
  return 1
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  case ${1:-} in
    start)
      hls_nginx_start "$2" "$3" "${4:-}" > "$2/start.log" || { cat "$2/start.log" >&2; exit 1; }
      # nginx outlives this shell until stop; a watcher stops it should the
      # program that asked for it end first (a crash, a timeout).
      owner=$PPID
      (
        exec > /dev/null 2>&1 < /dev/null
        while kill -0 "$owner" 2> /dev/null && [ -f "$2/nginx/launcher.pid" ]; do sleep 0.5; done
        hls_nginx_stop "$2"
      ) &
      echo "$HLS_PORT"
      ;;
    stop) hls_nginx_stop "$2" ;;
    fragments)
      hls_make_fragments "$2" "$3" > "$2.log" 2>&1 || { cat "$2.log" >&2; exit 1; }
      ;;
    ll-start)
      work=$2 dir=$3
      shift 3
      mkdir -p "$work"
      hls_ll_origin_start "$work" "$dir" "$@" > "$work/ll-start.log" ||
        { cat "$work/ll-start.log" >&2; exit 1; }
      owner=$PPID
      (
        exec > /dev/null 2>&1 < /dev/null
        while kill -0 "$owner" 2> /dev/null && [ -f "$work/ll-origin.pid" ]; do sleep 0.5; done
        [ -f "$work/ll-origin.pid" ] && kill -TERM "$(cat "$work/ll-origin.pid")"
      ) &
      echo "${HLS_LL_BASE##*:}"
      ;;
    ll-stop)
      if [ -f "$2/ll-origin.pid" ]; then
        pid=$(cat "$2/ll-origin.pid")
        rm -f "$2/ll-origin.pid"
        kill -TERM "$pid" 2> /dev/null
        deadline=$((SECONDS + HLS_TIMEOUT_S))
        while kill -0 "$pid" 2> /dev/null && [ $SECONDS -lt $deadline ]; do sleep 0.1; done
        kill -KILL "$pid" 2> /dev/null || true
      fi
      ;;
    *) echo "usage: $0 start WORK ROOT [tls] | stop WORK | fragments DIR SECONDS | ll-start WORK DIR [ll-origin.py options...] | ll-stop WORK" >&2; exit 2 ;;
  esac
fi
