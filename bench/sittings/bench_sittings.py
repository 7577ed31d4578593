#!/usr/bin/python3
"""A school sitting one test at once: PUPILS pupils (1 000 by default) each begin the test, save
20 answers one at a time and finish, over real HTTP connections to a zachet-server on a temporary
SQLite database, WORKERS of them at a time. Prints the 50th and 99th percentile of a save and of a
finish, the wall time and the server's CPU time, and checks that every answer sent is stored and
every attempt made one grade row. A program to run by hand, not a test.

With --district, as a district serves the pupils instead: two instances on a fresh database of the
environment's PostgreSQL (PGHOST, PGPORT, PGUSER, PGPASSWORD; pg_virtualenv gives them) behind
nginx with the README's configuration; the CPU is both instances', and nginx's beside it.

Usage: bench_sittings.py ZACHET_SERVER [--pupils N] [--workers N] [--processes N] [--district]"""

import argparse
import http.client
import json
import multiprocessing
import os
import re
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests",
                                "support"))
import district  # noqa: E402  (nginx and PostgreSQL as the tests run them)

QUESTIONS = 20
LIMIT_S = 300


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def percentile(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(len(ordered) * p / 100))] * 1000


class Connection:
    def __init__(self, port):
        self.http = http.client.HTTPConnection("127.0.0.1", port, timeout=30)

    def post(self, path, body, form=False):
        data = urllib.parse.urlencode(body) if form else json.dumps(body)
        started = time.perf_counter()
        self.http.request("POST", path, data.encode(), {
            "Content-Type": "application/x-www-form-urlencoded" if form else "application/json"})
        answer = self.http.getresponse()
        content = answer.read()
        return answer.status, content, time.perf_counter() - started


def sit(port, code, pupils, workers, deadline):
    """Takes these pupils through the test, WORKERS at a time: the seconds of each save and
    finish, and the failures."""
    saves, finishes, failures = [], [], []
    lock = threading.Lock()
    waiting = list(reversed(pupils))

    def work():
        connection = Connection(port)
        while time.monotonic() < deadline:
            with lock:
                if not waiting:
                    return
                pupil = waiting.pop()
            status, body, _ = connection.post("/zachet/v1/pupil/start", {
                "code": code, "name": "Ученик %d" % pupil, "class": "5А"})
            if status != 200:
                failures.append(("start", status))
                continue
            attempt = json.loads(body)
            mine_saves = []
            for question in attempt["questions"]:
                status, _, took = connection.post("/zachet/v1/pupil/answers", {
                    "token": attempt["token"],
                    "answers": {str(question["id"]): {"typed": "ответ %d" % pupil}}})
                mine_saves.append(took)
                if status != 200:
                    failures.append(("save", status))
            status, _, took = connection.post("/zachet/v1/pupil/finish",
                                              {"token": attempt["token"]})
            if status != 200:
                failures.append(("finish", status))
            with lock:
                saves.extend(mine_saves)
                finishes.append(took)

    threads = [threading.Thread(target=work) for _ in range(max(1, workers))]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(LIMIT_S)
    return saves, finishes, failures


def start_server(server, db, *options):
    """zachet-server on a free port of 127.0.0.1: the process and the port."""
    process = subprocess.Popen([server, "--db", db, "--listen", "127.0.0.1:0", *options],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    return process, int(re.search(r":(\d+)$", process.stdout.readline().strip()).group(1))


class School:
    """One instance on an SQLite file."""
    name = "SQLite"

    def __init__(self, server, folder):
        self.db = os.path.join(folder, "zachet.sqlite")
        process, self.port = start_server(server, self.db)
        self.instances = [process]

    def count(self, table):
        with sqlite3.connect(self.db) as check:
            return check.execute("SELECT count(*) FROM %s" % table).fetchone()[0]

    def close(self):
        for process in self.instances:
            process.terminate()
            process.wait(30)


class District(School):
    """Two instances on one PostgreSQL database behind nginx."""
    name = "PostgreSQL, two instances behind nginx"

    def __init__(self, server, folder):
        self.database = "zachet_bench_sittings_%d" % os.getpid()
        district.postgresql("DROP DATABASE IF EXISTS %s WITH (FORCE)" % self.database,
                            "CREATE DATABASE %s" % self.database)
        self.db = district.postgresql_uri(self.database)
        self.instances = []
        ports = []
        for _ in range(2):
            process, port = start_server(server, self.db, "--trusted-proxy", "127.0.0.1")
            self.instances.append(process)
            ports.append(port)
        self.port = district.free_port()
        self.nginx = district.start_nginx(folder, self.port, *ports)

    def count(self, table):
        return district.postgresql_number("SELECT count(*) FROM %s" % table, self.database)

    def close(self):
        super().close()
        self.nginx.terminate()
        self.nginx.wait(30)
        district.postgresql("DROP DATABASE IF EXISTS %s WITH (FORCE)" % self.database)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("server")
    parser.add_argument("--pupils", type=int, default=1000)
    parser.add_argument("--workers", type=int, default=50)
    # The pupils' side in several processes: in one, Python's lock between threads makes the
    # client, not the server, the wait a save measures.
    parser.add_argument("--processes", type=int, default=os.cpu_count())
    parser.add_argument("--district", action="store_true")
    args = parser.parse_args()
    if args.district and not district.postgresql_available():
        sys.exit("--district needs PostgreSQL in the environment (PGHOST/PGPORT): "
                 "run it inside pg_virtualenv")

    folder = tempfile.mkdtemp(prefix="zachet-bench-sittings-")
    school = (District if args.district else School)(args.server, folder)
    try:
        port = school.port
        setup = Connection(port)
        setup.post("/postTest.php", {"testName": "Бенч", "tableName": "bench", "author": "a",
                                     "score5": "18", "score4": "14", "score3": "10",
                                     "score2": "0", "class": "5"}, form=True)
        for i in range(QUESTIONS):
            setup.post("/postQuestion.php", {
                "question": "Вопрос %d" % i, "type": "wr", "answers": "",
                "correctAnswer": "ответ %d" % i, "comparable": "", "comparableTo": "",
                "score": "1", "tableName": "bench"}, form=True)
        opened = subprocess.run([args.server, "--db", school.db, "--open-test", "bench"],
                                capture_output=True, text=True, check=True)
        code = re.match(r"code (\d{6})", opened.stdout).group(1)

        deadline = time.monotonic() + LIMIT_S
        shares = [list(range(n, args.pupils, args.processes)) for n in range(args.processes)]
        threads = [args.workers // args.processes + (n < args.workers % args.processes)
                   for n in range(args.processes)]
        cpu_before = [cpu_seconds(p.pid) for p in school.instances]
        nginx_before = cpu_seconds(school.nginx.pid) if args.district else 0
        started = time.monotonic()
        with multiprocessing.Pool(args.processes) as pool:
            results = pool.starmap(sit, [(port, code, shares[n], threads[n], deadline)
                                         for n in range(args.processes)])
        wall = time.monotonic() - started
        cpu = sum(cpu_seconds(p.pid) for p in school.instances) - sum(cpu_before)
        nginx_cpu = cpu_seconds(school.nginx.pid) - nginx_before if args.district else 0
        saves = [took for share in results for took in share[0]]
        finishes = [took for share in results for took in share[1]]
        failures = [failure for share in results for failure in share[2]]

        stored = school.count("attempt_answers")
        grades = school.count("grades")
        print("pupils %d, workers %d in %d processes, %s" % (args.pupils, args.workers,
                                                             args.processes, school.name))
        print("save   p50 %.1f ms  p99 %.1f ms  (%d)" % (percentile(saves, 50),
                                                        percentile(saves, 99), len(saves)))
        print("finish p50 %.1f ms  p99 %.1f ms  (%d)" % (percentile(finishes, 50),
                                                        percentile(finishes, 99), len(finishes)))
        print("wall %.1f s, server CPU %.1f s (%.0f %% of one core)" % (wall, cpu,
                                                                       100 * cpu / wall))
        if args.district:
            print("nginx CPU %.1f s (%.0f %% of one core)" % (nginx_cpu, 100 * nginx_cpu / wall))
        print("answers sent %d, stored %d; grade rows %d; failures %d" % (
            len(saves), stored, grades, len(failures)))
        lost = stored != len(saves) or grades != len(finishes) or failures
        return 1 if lost else 0
    finally:
        school.close()


if __name__ == "__main__":
    sys.exit(main())
