# Sourced by the scripts/bench-* programs: the fake data service and a vok-daemon in a
# temporary configuration directory, cleaned up on exit.
#   start_daemon BUILD_DIR [daemon args...]   sets: bin, work, VOK_CONFIG_DIR, daemon_pid
#   stop_daemon

bench_service_pid=
daemon_pid=
work=$(mktemp -d)

bench_cleanup() {
  for pid in $daemon_pid $bench_service_pid; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap bench_cleanup EXIT
trap 'exit 130' INT TERM

start_daemon() {
  bin=$(cd "$1/bin" && pwd)
  shift
  if [ -z "$bench_service_pid" ]; then
    mkfifo "$work/service.out"
    "$bin/vok-fake-service" >"$work/service.out" &
    bench_service_pid=$!
    exec 7<"$work/service.out"
    read -r -t 10 -u 7 VOK_SERVICE_URL || { echo "fake data service did not start" >&2; exit 1; }
    export VOK_SERVICE_URL VOK_CONFIG_DIR="$work/vok"
    mkdir -m 700 "$VOK_CONFIG_DIR"
    printf '%s\n' '{"username":"demo","password":"demo","hotkeyKeyCode":0,"hotkeyModifiers":0}' \
      >"$VOK_CONFIG_DIR/config.json"
  fi
  rm -f "$work/daemon.err"
  mkfifo "$work/daemon.err"
  env -u DBUS_SESSION_BUS_ADDRESS "$bin/vok-daemon" "$@" 2>"$work/daemon.err" &
  daemon_pid=$!
  exec 8<"$work/daemon.err"
  local line
  while read -r -t 10 -u 8 line; do
    case $line in *"listening on"*) return 0 ;; esac
  done
  echo "vok-daemon did not start" >&2
  exit 1
}

stop_daemon() {
  kill -TERM "$daemon_pid"
  wait "$daemon_pid" || true
  daemon_pid=
  exec 8<&-
}
