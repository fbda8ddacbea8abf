# Sourced by scripts/test.sh and bench/run_pg.sh: a throw-away PostgreSQL 15
# cluster in a temporary directory, reached through a Unix socket there,
# stopped and removed when the calling script exits.
#
#   start_throwaway_pg NAME DATABASE [SERVER OPTION...]
#
# NAME prefixes messages; SERVER OPTIONs are passed to postgres
# ("-c key=value"). Sets PG_URL to the database's connection address.
# Environment: PG_BIN (default /usr/lib/postgresql/15/bin).

start_throwaway_pg() {
  local name=$1 database=$2
  shift 2
  local bin="${PG_BIN:-/usr/lib/postgresql/15/bin}"
  pg_die() {
    echo "$name: $*" >&2
    exit 1
  }
  [ -x "$bin/initdb" ] && [ -x "$bin/pg_ctl" ] ||
    pg_die "PostgreSQL 15 not found in $bin (run scripts/setup.sh)"

  # As root the server must run as the postgres user.
  PG_AS=()
  if [ "$(id -u)" -eq 0 ]; then
    id postgres >/dev/null 2>&1 || pg_die "running as root but there is no postgres user"
    PG_AS=(runuser -u postgres --)
  fi

  # Only a Unix socket in the cluster's own directory: no TCP port to collide
  # with another server or with a client's ephemeral port. The port number
  # just names the socket file.
  local port="${PG_PORT:-5432}"

  PG_DIR="$(mktemp -d /tmp/harvella-pg.XXXXXX)"
  PG_BIN_DIR=$bin
  if [ ${#PG_AS[@]} -gt 0 ]; then chown postgres: "$PG_DIR"; fi
  chmod 700 "$PG_DIR"
  trap stop_throwaway_pg EXIT INT TERM

  "${PG_AS[@]}" "$bin/initdb" -D "$PG_DIR/data" -U postgres --auth=trust \
    --encoding=UTF8 --locale=C.UTF-8 >"$PG_DIR/initdb.log" 2>&1 ||
    { cat "$PG_DIR/initdb.log" >&2; pg_die "initdb failed"; }

  local opts="-c listen_addresses='' -p $port -k $PG_DIR $*"
  "${PG_AS[@]}" "$bin/pg_ctl" -D "$PG_DIR/data" -l "$PG_DIR/server.log" -w -t 30 \
    -o "$opts" start ||
    { cat "$PG_DIR/server.log" >&2; pg_die "PostgreSQL did not start in $PG_DIR"; }

  "${PG_AS[@]}" "$bin/createdb" -h "$PG_DIR" -p "$port" -U postgres "$database" ||
    pg_die "could not create the database $database"

  PG_URL="postgresql://postgres@/$database?host=$PG_DIR&port=$port"
  echo "$name: PostgreSQL 15 on the socket in $PG_DIR" >&2
}

stop_throwaway_pg() {
  local rc=$?
  if [ -f "$PG_DIR/data/postmaster.pid" ]; then
    "${PG_AS[@]}" "$PG_BIN_DIR/pg_ctl" -D "$PG_DIR/data" -m immediate -w stop >/dev/null 2>&1 || true
  fi
  rm -rf "$PG_DIR"
  exit "$rc"
}
