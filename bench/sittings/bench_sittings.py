#!/usr/bin/python3
"""A school sitting one test at once: PUPILS pupils (1 000 by default) each begin the test, save
20 answers one at a time and finish, over real HTTP connections to a zachet-server on a temporary
SQLite database, WORKERS of them at a time. Prints the 50th and 99th percentile of a save and of a
finish, the wall time and the server's CPU time, and checks that every answer sent is stored and
every attempt made one grade row. A program to run by hand, not a test.

Usage: bench_sittings.py ZACHET_SERVER [--pupils N] [--workers N] [--processes N]"""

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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("server")
    parser.add_argument("--pupils", type=int, default=1000)
    parser.add_argument("--workers", type=int, default=50)
    # The pupils' side in several processes: in one, Python's lock between threads makes the
    # client, not the server, the wait a save measures.
    parser.add_argument("--processes", type=int, default=os.cpu_count())
    args = parser.parse_args()

    folder = tempfile.mkdtemp(prefix="zachet-bench-sittings-")
    db = os.path.join(folder, "zachet.sqlite")
    server = subprocess.Popen([args.server, "--db", db, "--listen", "127.0.0.1:0"],
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        port = int(re.search(r":(\d+)$", server.stdout.readline().strip()).group(1))
        setup = Connection(port)
        setup.post("/postTest.php", {"testName": "Бенч", "tableName": "bench", "author": "a",
                                     "score5": "18", "score4": "14", "score3": "10",
                                     "score2": "0", "class": "5"}, form=True)
        for i in range(QUESTIONS):
            setup.post("/postQuestion.php", {
                "question": "Вопрос %d" % i, "type": "wr", "answers": "",
                "correctAnswer": "ответ %d" % i, "comparable": "", "comparableTo": "",
                "score": "1", "tableName": "bench"}, form=True)
        opened = subprocess.run([args.server, "--db", db, "--open-test", "bench"],
                                capture_output=True, text=True, check=True)
        code = re.match(r"code (\d{6})", opened.stdout).group(1)

        deadline = time.monotonic() + LIMIT_S
        shares = [list(range(n, args.pupils, args.processes)) for n in range(args.processes)]
        threads = [args.workers // args.processes + (n < args.workers % args.processes)
                   for n in range(args.processes)]
        cpu_before = cpu_seconds(server.pid)
        started = time.monotonic()
        with multiprocessing.Pool(args.processes) as pool:
            results = pool.starmap(sit, [(port, code, shares[n], threads[n], deadline)
                                         for n in range(args.processes)])
        wall = time.monotonic() - started
        cpu = cpu_seconds(server.pid) - cpu_before
        saves = [took for share in results for took in share[0]]
        finishes = [took for share in results for took in share[1]]
        failures = [failure for share in results for failure in share[2]]

        with sqlite3.connect(db) as check:
            stored = check.execute("SELECT count(*) FROM attempt_answers").fetchone()[0]
            grades = check.execute("SELECT count(*) FROM grades").fetchone()[0]
        print("pupils %d, workers %d in %d processes, SQLite" % (args.pupils, args.workers,
                                                                 args.processes))
        print("save   p50 %.1f ms  p99 %.1f ms  (%d)" % (percentile(saves, 50),
                                                        percentile(saves, 99), len(saves)))
        print("finish p50 %.1f ms  p99 %.1f ms  (%d)" % (percentile(finishes, 50),
                                                        percentile(finishes, 99), len(finishes)))
        print("wall %.1f s, server CPU %.1f s (%.0f %% of one core)" % (wall, cpu,
                                                                       100 * cpu / wall))
        print("answers sent %d, stored %d; grade rows %d; failures %d" % (
            len(saves), stored, grades, len(failures)))
        lost = stored != len(saves) or grades != len(finishes) or failures
        return 1 if lost else 0
    finally:
        server.terminate()
        server.wait(30)


if __name__ == "__main__":
    sys.exit(main())
