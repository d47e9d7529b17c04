#!/usr/bin/env bash
# Runs a command beside a PostgreSQL server of its own: a fresh cluster in a temporary folder, run
# by an unprivileged user, listening on a Unix socket there and on a free loopback port, with
# password authentication over TCP and the password in a PGPASSFILE only. The command finds it in
#   PASTELINE_TEST_POSTGRES        an administrator's address (the socket, no password needed)
#   PASTELINE_TEST_POSTGRES_BASE   the TCP address without a database name: append one
#   PASTELINE_TEST_POSTGRES_STOP, PASTELINE_TEST_POSTGRES_START   commands that stop and start it
#   PASTELINE_TEST_POSTGRES_FREEZE, PASTELINE_TEST_POSTGRES_THAW  commands that send SIGSTOP to the
#                                  server and its processes (a database that hangs), and SIGCONT
# The server is stopped at the end by its process id, and the folder removed.
#
#   with_postgres.sh COMMAND [ARGUMENTS...]
#   with_postgres.sh --stop FOLDER | --start FOLDER | --freeze FOLDER | --thaw FOLDER
#                                                        (what those commands run)
set -euo pipefail

bin=$(find /usr/lib/postgresql -maxdepth 2 -name bin -type d | sort -V | tail -n 1)
[[ -x "$bin/postgres" ]] || { echo "with_postgres: no PostgreSQL server in /usr/lib/postgresql" >&2; exit 1; }

# root may not run the server: it runs as nobody then; anyone else runs it as themselves.
as_server_user() {
  if [[ $(id -u) == 0 ]]; then
    runuser -u nobody -- "$@"
  else
    "$@"
  fi
}

server_pid() {
  head -n 1 "$1/data/postmaster.pid" 2>/dev/null || true
}

start_server() {
  local work=$1
  as_server_user "$bin/pg_ctl" -D "$work/data" -l "$work/server/log" -w -t 30 \
    -o "-k $work/server -h 127.0.0.1 -p $(cat "$work/port")" start >/dev/null
}

# The postmaster and the processes it started, by their ids.
server_pids() {
  local pid
  pid=$(server_pid "$1")
  [[ -n "$pid" ]] || return 0
  echo "$pid"
  cat "/proc/$pid/task/$pid/children" 2>/dev/null || true
}

# Sends the signal to the postmaster and its processes.
signal_server() {
  local pid
  for pid in $(server_pids "$1"); do
    kill "-$2" "$pid" 2>/dev/null || true
  done
}

# A fast stop by the postmaster's process id: SIGINT, then wait until it is gone. A frozen server
# is thawed first.
stop_server() {
  local work=$1 pid
  pid=$(server_pid "$work")
  [[ -n "$pid" ]] || return 0
  signal_server "$work" CONT
  kill -INT "$pid" 2>/dev/null || return 0
  for _ in $(seq 300); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.1
  done
  echo "with_postgres: the server $pid did not stop; killing it" >&2
  kill -KILL "$pid" 2>/dev/null || true
}

case "${1:-}" in
  --stop) stop_server "$2"; exit ;;
  --start) start_server "$2"; exit ;;
  --freeze) signal_server "$2" STOP; exit ;;
  --thaw) signal_server "$2" CONT; exit ;;
  "") echo "usage: with_postgres.sh COMMAND [ARGUMENTS...]" >&2; exit 2 ;;
esac

work=$(mktemp -d "${TMPDIR:-/tmp}/pasteline-postgres-XXXXXX")
cleanup() {
  local status=$?
  stop_server "$work"
  ((status == 0)) || tail -n 20 "$work/server/log" >&2 2>/dev/null || true
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
chmod 755 "$work"
mkdir "$work/data" "$work/server"
password=$(head -c 24 /dev/urandom | od -An -tx1 | tr -d ' \n')
[[ -n "$password" ]]
printf '%s\n' "$password" >"$work/password"
if [[ $(id -u) == 0 ]]; then
  chown nobody "$work/data" "$work/server" "$work/password"
fi
chmod 600 "$work/password"
as_server_user "$bin/initdb" -D "$work/data" -U pasteline --pwfile="$work/password" -E UTF8 \
  --locale=C --auth-local=trust --auth-host=scram-sha-256 >"$work/initdb.log"
rm "$work/password"

port=$(/usr/bin/python3 -c 'import socket
s = socket.socket()
s.bind(("127.0.0.1", 0))
print(s.getsockname()[1])')
[[ -n "$port" ]]
echo "$port" >"$work/port"
start_server "$work"
[[ -n "$(server_pid "$work")" ]]

printf '127.0.0.1:%s:*:pasteline:%s\n' "$port" "$password" >"$work/pgpass"
chmod 600 "$work/pgpass"
unset PGPASSWORD PGHOST PGPORT PGUSER PGDATABASE
export PGPASSFILE=$work/pgpass
export PASTELINE_TEST_POSTGRES="postgresql:///postgres?host=$work/server&port=$port&user=pasteline"
export PASTELINE_TEST_POSTGRES_BASE="postgresql://pasteline@127.0.0.1:$port/"
self=$(cd "$(dirname "$0")" && pwd)/$(basename "$0")
export PASTELINE_TEST_POSTGRES_STOP="$self --stop $work"
export PASTELINE_TEST_POSTGRES_START="$self --start $work"
export PASTELINE_TEST_POSTGRES_FREEZE="$self --freeze $work"
export PASTELINE_TEST_POSTGRES_THAW="$self --thaw $work"
"$@"
