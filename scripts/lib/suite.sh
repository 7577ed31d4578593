# Sourced by the scripts that run the test suite of a build tree.
#   run_suite BUILD_DIR JOBS [ctest arguments...]
# runs its ctest with JOBS at once on a throw-away PostgreSQL (pg_virtualenv), offscreen, and under
# the sanitizers' options for a sanitized tree (one configured with ZACHET_SANITIZE=ON). As root the
# cluster is the system's 15/regress, registered beside the others, so that its port stays its own
# through the district test's restart: two suites at once as root meet over it, and the second stops.
# Its pid file has a name of its own: pg_ctlcluster takes a cluster for running or not by that file,
# and the default one, /var/run/postgresql/15-regress.pid, is also written and removed by any
# other throw-away cluster a user's pg_virtualenv makes, which would have the district test's
# restart find this one "already running".
run_suite() {
  local dir=$1 jobs=$2
  shift 2
  drop_stale_regress_cluster
  local cluster=(pg_virtualenv -o external_pid_file=/var/run/postgresql/zachet-suite.pid)
  if grep -q '^ZACHET_SANITIZE:BOOL=ON$' "$dir/CMakeCache.txt"; then
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
      LSAN_OPTIONS=suppressions=$PWD/scripts/lib/lsan.supp \
      UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      QT_QPA_PLATFORM=offscreen "${cluster[@]}" ctest --test-dir "$dir" -j "$jobs" "$@"
  else
    QT_QPA_PLATFORM=offscreen "${cluster[@]}" ctest --test-dir "$dir" -j "$jobs" "$@"
  fi
}

# A run that was killed (a session ended, a machine stopped) leaves its throw-away cluster behind,
# stopped or still running, and pg_virtualenv then refuses to start again. While no pg_virtualenv
# runs, a cluster it marked as its own is nobody's and is dropped; while one runs, it is left to it.
drop_stale_regress_cluster() {
  [ "$(id -u)" = 0 ] || return 0
  pgrep -f '(^|/)pg_virtualenv( |$)' >/dev/null && return 0
  local conf version
  for conf in /etc/postgresql/*/regress; do
    [ -f "$conf/.by_pg_virtualenv" ] || continue
    version=$(basename "$(dirname "$conf")")
    echo "Dropping the throw-away cluster $version/regress a stopped run left behind"
    # The marker is no file of the cluster's: pg_dropcluster would leave it, and with it the
    # folder pg_virtualenv refuses to overwrite (pg_virtualenv too takes it away first).
    rm -f "$conf/.by_pg_virtualenv"
    if [ -f "$conf/postgresql.conf" ]; then
      pg_ctlcluster --mode immediate "$version" regress stop 2>/dev/null || true
      pg_dropcluster "$version" regress
    fi
    rm -rf "$conf"
  done
}
