#!/bin/sh
# A PostgreSQL server for the tests, from the installed Debian packages:
#   pg_test_server.sh start DIR   initialise (once) and start a server in DIR
#   pg_test_server.sh halt DIR    stop it and keep its data for a later start
#   pg_test_server.sh stop DIR    stop it and remove DIR
# The server listens only on a socket in DIR/socket, so servers of several
# build trees run side by side. Run as root, it runs as the user nobody, as
# PostgreSQL refuses to run as root. The role wzk_test logs in with the
# password from DIR/password (scram-sha-256), so the tests see real
# password handling.
set -eu
action=${1:?start or stop}
dir=${2:?directory}

bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
if [ -z "$bin" ] || [ ! -x "$bin/initdb" ]; then
  echo "pg_test_server: no PostgreSQL server is installed (apt-get install postgresql)" >&2
  exit 1
fi

as_owner() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u nobody -- "$@"; else "$@"; fi
}

mkdir -p "$dir"
[ "$(id -u)" -ne 0 ] || chown nobody "$dir"
# Test programs of one run start in parallel: one of them sets up.
exec 9>>"$dir/lock"
flock 9

case $action in
  start)
    if [ ! -f "$dir/data/PG_VERSION" ]; then
      rm -rf "$dir/data"
      as_owner mkdir -p "$dir/socket"
      printf 'wzk-test-%s\n' "$(od -An -N6 -tx1 /dev/urandom | tr -d ' \n')" >"$dir/password"
      chmod 644 "$dir/password"
      as_owner "$bin/initdb" -D "$dir/data" -U wzk_test --pwfile="$dir/password" --auth=scram-sha-256 \
        -E UTF8 --locale=C.UTF-8 --no-sync >"$dir/initdb.log" 2>&1 ||
        { cat "$dir/initdb.log" >&2; exit 1; }
    fi
    if ! as_owner "$bin/pg_ctl" -D "$dir/data" status >/dev/null 2>&1; then
      # No fsync: the tests' data need not survive a power cut. The server
      # must not inherit the lock (it would hold it for its lifetime).
      as_owner "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
        -o "-k $dir/socket -c listen_addresses= -F -c max_connections=200" start >/dev/null 2>&1 9>&- ||
        { cat "$dir/server.log" >&2; exit 1; }
    fi
    ;;
  halt)
    as_owner "$bin/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null
    ;;
  stop)
    if [ -f "$dir/data/PG_VERSION" ]; then
      as_owner "$bin/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
    fi
    rm -rf "$dir"
    ;;
  *)
    echo "usage: pg_test_server.sh start|halt|stop DIR" >&2
    exit 2
    ;;
esac
