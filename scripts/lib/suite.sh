# Sourced by the scripts that run the test suite of a build tree.
#   run_suite BUILD_DIR JOBS [ctest arguments...]
# runs its ctest with JOBS at once on a throw-away PostgreSQL (pg_virtualenv), offscreen, and under
# the sanitizers' options for a sanitized tree (one configured with ZACHET_SANITIZE=ON). As root the
# cluster is the system's 15/regress, registered beside the others, so that its port stays its own
# through the district test's restart: two suites at once as root meet over it, and the second stops.
run_suite() {
  local dir=$1 jobs=$2
  shift 2
  if grep -q '^ZACHET_SANITIZE:BOOL=ON$' "$dir/CMakeCache.txt"; then
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
      UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      QT_QPA_PLATFORM=offscreen pg_virtualenv ctest --test-dir "$dir" -j "$jobs" "$@"
  else
    QT_QPA_PLATFORM=offscreen pg_virtualenv ctest --test-dir "$dir" -j "$jobs" "$@"
  fi
}
