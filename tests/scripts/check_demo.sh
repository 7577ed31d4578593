#!/usr/bin/env bash
# The README's first command, run as a newcomer runs it: scripts/demo itself, on the build tree
# under test, with a data folder of its own and the client on the offscreen platform, told to end
# once it has drawn the grades (ZACHET_QUIT_AFTER_FIRST_LIST). Checks that zachet-server started
# with the demo data, that the client fetched and drew the grades, and that the server stopped
# when the client did; then the same for `scripts/demo --server` on a server started here.
#   check_demo.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
source_dir=$1
build_dir=$(cd "$2" && pwd)
work=$(mktemp -d)
. "$source_dir/scripts/lib/programs.sh"
trap 'stop_server; rm -rf "$work"' EXIT

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
passes=0
pass() { echo "ok: $*"; passes=$((passes + 1)); }

export QT_QPA_PLATFORM=offscreen ZACHET_QUIT_AFTER_FIRST_LIST=1 ZACHET_BUILD_DIR=$build_dir
export XDG_DATA_HOME=$work/data
# The first of the demo's grade rows, as its card shows it.
first_card='first card: Алексей Смирнов | Тест: столицы европы | Оценка: 5 | Класс 5А'

# 1. ./scripts/demo: the server with the demo data, the client on it.
timeout 300 "$source_dir/scripts/demo" >"$work/out" 2>"$work/err"
status=$?
cat "$work/out"
if [ "$status" -ne 0 ]; then
  fail "scripts/demo ended with status $status"
  cat "$work/err" >&2
fi
address=$(sed -n 's/^zachet-server with demo data on \([^ ]*\) .*/\1/p' "$work/out")
log=$XDG_DATA_HOME/zachet-demo/server.log
if [ -n "$address" ]; then pass "zachet-server started on $address"; else fail "no server address said"; fi
if grep -q 'getGrades.php' "$log" 2>/dev/null; then
  pass "the client asked the server for the grades"
else
  fail "the server's log shows no grades request"
  cat "$log" >&2 2>/dev/null
fi
if grep -qxF "zachet: 12 grade rows shown, $first_card" "$work/out"; then
  pass "the client drew the demo grades"
else
  fail "the client did not draw the demo grades"
fi
if [ -n "$address" ] && (exec 3<>"/dev/tcp/${address%:*}/${address##*:}") 2>/dev/null; then
  fail "the server still answers at $address after the client ended"
else
  pass "the server stopped with the client"
fi

# 2. ./scripts/demo --server: the client alone, on a server that is already running.
programs "$build_dir"
if start_demo_server "$work/other.sqlite" "$work/other.log"; then
  timeout 300 "$source_dir/scripts/demo" --server "$server_address" >"$work/out2" 2>"$work/err2"
  status=$?
  if [ "$status" -eq 0 ] && grep -qxF "zachet: 12 grade rows shown, $first_card" "$work/out2"; then
    pass "scripts/demo --server drew the grades of $server_address"
  else
    fail "scripts/demo --server ended with status $status"
    cat "$work/out2" "$work/err2" >&2
  fi
  stop_server
else
  fail "the server for --server did not start"
fi

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
