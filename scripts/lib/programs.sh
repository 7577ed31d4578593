# Sourced by the scripts that run the programs of a build tree. The build puts both in its bin/
# (the top CMakeLists.txt says so); this is the one place the scripts learn it.
#   programs BUILD_DIR   sets $client_program and $server_program
programs() {
  client_program="$1/bin/zachet"
  server_program="$1/bin/zachet-server"
}

# start_demo_server DB LOG: zachet-server with the demo data on a free loopback port, its
# standard error into LOG. Sets $server_pid and $server_address (host:port); on failure prints the
# log and returns 1.
start_demo_server() {
  local db=$1 log=$2 out
  out=$(mktemp)
  "$server_program" --listen 127.0.0.1:0 --db "$db" --demo >"$out" 2>"$log" &
  server_pid=$!
  for _ in $(seq 100); do
    grep -q '^listening on ' "$out" && break
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.1
  done
  server_address=$(sed -n 's/^listening on //p' "$out")
  rm -f "$out"
  if [ -z "$server_address" ]; then
    echo "zachet-server did not start; its log:" >&2
    cat "$log" >&2
    return 1
  fi
}

# stop_server: ends the server start_demo_server started, if it still runs.
stop_server() {
  [ -n "${server_pid:-}" ] || return 0
  kill "$server_pid" 2>/dev/null || true
  wait "$server_pid" 2>/dev/null || true
  server_pid=""
}
