"""What a district runs, for the Python tests and benches: PostgreSQL from the environment (as
pg_virtualenv gives it), and nginx in the foreground with the README's configuration
(tests/server/nginx/zachet.conf), only its three ports changed."""

import os
import socket
import subprocess
import time
import urllib.request

NGINX_CONF = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "server", "nginx",
                          "zachet.conf")
WAIT_S = 20


def postgresql_available():
    return bool(os.environ.get("PGHOST") or os.environ.get("PGPORT"))


def free_port():
    """A port on 127.0.0.1 that nothing listens on just now."""
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def postgresql(*statements, database=None):
    """Runs each statement on its own (DROP DATABASE takes no transaction) with psql."""
    for statement in statements:
        subprocess.run(["psql", "--quiet", "--no-psqlrc", "--set", "ON_ERROR_STOP=1",
                        "--dbname", database or os.environ.get("PGDATABASE", "postgres"),
                        "--command", statement],
                       check=True, timeout=WAIT_S, capture_output=True,
                       env=dict(os.environ, PGOPTIONS="-c client_min_messages=warning"))


def postgresql_number(query, database):
    done = subprocess.run(["psql", "--no-psqlrc", "--tuples-only", "--no-align",
                           "--dbname", database, "--command", query],
                          check=True, timeout=WAIT_S, capture_output=True, text=True)
    return int(done.stdout.strip())


def postgresql_uri(database):
    """The database's URI without a password: the server takes it from PGPASSWORD."""
    return "postgresql://%s@%s:%s/%s" % (
        os.environ.get("PGUSER", os.environ.get("USER", "")),
        os.environ.get("PGHOST", "localhost"), os.environ.get("PGPORT", "5432"), database)


def start_nginx(folder, port, first, second):
    """nginx on port in front of the instances on first and second, its files in folder; once it
    passes requests on."""
    with open(NGINX_CONF, encoding="utf-8") as readme:
        site = (readme.read().replace("127.0.0.1:8080", "127.0.0.1:%d" % port)
                .replace("127.0.0.1:8081", "127.0.0.1:%d" % first)
                .replace("127.0.0.1:8082", "127.0.0.1:%d" % second))
    with open(os.path.join(folder, "zachet.conf"), "w", encoding="utf-8") as f:
        f.write(site)
    temporary = "".join("  %s_temp_path %s/%s;\n" % (kind, folder, kind)
                        for kind in ["client_body", "proxy", "fastcgi", "uwsgi", "scgi"])
    with open(os.path.join(folder, "nginx.conf"), "w", encoding="utf-8") as f:
        f.write("daemon off;\nmaster_process off;\npid %(d)s/nginx.pid;\n"
                "error_log %(d)s/error.log warn;\nevents { worker_connections 4096; }\n"
                "http {\n  access_log off;\n%(t)s  include %(d)s/zachet.conf;\n}\n"
                % {"d": folder, "t": temporary})
    nginx = subprocess.Popen(
        ["/usr/sbin/nginx", "-p", folder, "-e", os.path.join(folder, "error.log"),
         "-c", os.path.join(folder, "nginx.conf")], stderr=subprocess.DEVNULL)
    wait_served(nginx, port)
    return nginx


def wait_served(nginx, port):
    """Until nginx passes requests on again: an instance it found away is tried again only once
    its fail_timeout is over, and until then nginx answers 502 when it is the only one."""
    deadline = time.monotonic() + WAIT_S
    while time.monotonic() < deadline and nginx.poll() is None:
        try:
            with urllib.request.urlopen("http://127.0.0.1:%d/get_top_data.php" % port,
                                        timeout=WAIT_S):
                return
        except OSError:
            time.sleep(0.1)
    raise RuntimeError("nginx serves nothing")
