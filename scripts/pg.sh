#!/usr/bin/env bash
# Throwaway PostgreSQL servers for the tests. They run as the unprivileged user postgres,
# listen on 127.0.0.1 only and trust it.
#   pg.sh start DIR PORT                  a new server
#   pg.sh standby PRIMARY_PORT DIR PORT   a streaming standby of the server on PRIMARY_PORT
#                                         (pg_basebackup -R; -c fast: the copy starts at
#                                         once, not after a checkpoint spread over minutes)
#   pg.sh promote DIR                     the standby becomes a primary
#   pg.sh stop DIR
set -euo pipefail
bin=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -n 1)
as_pg() { if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi; }
run() {
  local dir="$1" port="$2"
  as_pg "$bin/pg_ctl" -D "$dir/data" -l "$dir/log" -w -o \
    "-c listen_addresses=127.0.0.1 -p $port -c unix_socket_directories=$dir -c fsync=off -c max_connections=300" start >/dev/null
}
folder() {
  mkdir -p "$1"
  [ "$(id -u)" -eq 0 ] && chown postgres "$1"
  return 0
}
case "$1" in
  start)
    dir="$2"; port="$3"
    folder "$dir"
    as_pg "$bin/initdb" -D "$dir/data" -U postgres -A trust -E UTF8 --locale=C.UTF-8 --no-sync >/dev/null
    run "$dir" "$port"
    ;;
  standby)
    primary="$2"; dir="$3"; port="$4"
    folder "$dir"
    as_pg "$bin/pg_basebackup" -h 127.0.0.1 -p "$primary" -U postgres -D "$dir/data" -R -X stream -c fast >/dev/null
    run "$dir" "$port"
    ;;
  promote)
    as_pg "$bin/pg_ctl" -D "$2/data" -w promote >/dev/null
    ;;
  stop)
    dir="$2"
    as_pg "$bin/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null 2>&1 || true
    ;;
esac
