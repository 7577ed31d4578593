# The service of the installed zachet-server for the DEP-8 tests, started and stopped by systemd
# when it runs the machine, otherwise as its unit would start it.
# shellcheck shell=sh

base=http://127.0.0.1:8080
server_pid=""

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# The server's log: the journal under systemd, the output file otherwise.
service_log() {
    if [ -d /run/systemd/system ]; then
        journalctl -u zachet-server --no-pager -o cat
    else
        cat "$AUTOPKGTEST_TMP/server.log"
    fi
}

start_service() {
    if [ -d /run/systemd/system ]; then
        systemctl start zachet-server
    else
        (
            # The unit's defaults, then the file's; $ZACHET_OPTIONS split at spaces as systemd
            # splits an unbraced variable.
            ZACHET_LISTEN=127.0.0.1:8080 ZACHET_DB=/var/lib/zachet/zachet.sqlite ZACHET_OPTIONS=
            . /etc/default/zachet-server
            # shellcheck disable=SC2086
            exec setpriv --reuid=zachet --regid=zachet --init-groups \
                /usr/bin/zachet-server --listen "$ZACHET_LISTEN" --db "$ZACHET_DB" $ZACHET_OPTIONS
        ) >>"$AUTOPKGTEST_TMP/server.log" 2>&1 &
        server_pid=$!
    fi
    tries=0
    until curl -s -o /dev/null "$base/"; do
        tries=$((tries + 1))
        [ "$tries" -le 100 ] || fail "the service does not answer: $(service_log | tail -n 5)"
        sleep 0.1
    done
}

stop_service() {
    if [ -d /run/systemd/system ]; then
        systemctl stop zachet-server
    elif [ -n "$server_pid" ]; then
        kill -TERM "$server_pid"
        wait "$server_pid" || fail "the server exited with $? on SIGTERM"
        server_pid=""
    fi
}
