#!/usr/bin/python3
"""A database made by a released zachet-server, and what that release served from it.

    upgrade_fixture.py record SERVER DIR   (run with the released server) makes DIR/zachet.sqlite:
                                           the demonstration data, a removed and a new question
                                           (history), two accounts; and DIR/answers.json, the
                                           release's answers and accounts
    upgrade_fixture.py check SERVER DIR WORK   (run with this tree's server) opens a copy of
                                           DIR/zachet.sqlite, which it migrates, and must serve
                                           the same answers to the same account; a database
                                           from a newer server must be refused with a message
                                           and left as it was
"""

import base64
import contextlib
import hashlib
import json
import re
import select
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import urllib.error
import urllib.parse
import urllib.request
from pathlib import Path

ACCOUNT = ("завуч", "пароль-из-прошлого-выпуска")
OTHER_ACCOUNT = ("учитель", "второй-пароль")
START_SECONDS = 30


class Server:
    """zachet-server on a free loopback port over one database, stopped on exit."""

    def __init__(self, program, db, *options):
        # The request log goes to a file: a pipe nobody reads would stop the server once full.
        self.log = tempfile.TemporaryFile(mode="w+")
        self.process = subprocess.Popen(
            [program, "--listen", "127.0.0.1:0", "--db", str(db), *options],
            stdout=subprocess.PIPE, stderr=self.log, text=True)
        ready, _, _ = select.select([self.process.stdout], [], [], START_SECONDS)
        line = self.process.stdout.readline() if ready else ""
        match = re.match(r"listening on 127\.0\.0\.1:(\d+)$", line.strip())
        if not match:
            self.process.kill()
            self.process.wait()
            self.log.seek(0)
            raise SystemExit(f"FAIL: the server did not listen: {line}{self.log.read()}")
        self.base = f"http://127.0.0.1:{match.group(1)}"

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.process.send_signal(signal.SIGTERM)
        status = self.process.wait(timeout=START_SECONDS)
        if exc[0] is None and status != 0:
            raise SystemExit(f"FAIL: the server exited with {status} on SIGTERM")

    def call(self, path, form=None, account=ACCOUNT):
        """The status and body of a GET, or of a POST of the form when one is given."""
        data = urllib.parse.urlencode(form).encode() if form is not None else None
        request = urllib.request.Request(self.base + path, data=data)
        if account:
            token = base64.b64encode(":".join(account).encode()).decode()
            request.add_header("Authorization", "Basic " + token)
        try:
            with urllib.request.urlopen(request, timeout=START_SECONDS) as answer:
                return answer.status, answer.read()
        except urllib.error.HTTPError as error:
            return error.code, error.read()

    def json(self, path, form=None):
        status, body = self.call(path, form)
        if status != 200:
            raise SystemExit(f"FAIL: {path} answered {status}: {body[:200]!r}")
        return json.loads(body)


def run(program, *args, stdin=None):
    return subprocess.run([program, *args], input=stdin, capture_output=True, text=True,
                          timeout=START_SECONDS)


def served(server):
    """Everything the seven endpoints' readers give: the tests, each one's questions, the grades."""
    tests = server.json("/get_top_data.php")
    return {
        "tests": tests,
        "questions": {test["tableName"]: server.json("/getFullTestData.php",
                                                      {"tableName": test["tableName"]})
                      for test in tests},
        "grades": server.json("/getGrades.php"),
    }


def accounts(program, db):
    listed = run(program, "--db", str(db), "--list-users")
    if listed.returncode != 0:
        raise SystemExit(f"FAIL: --list-users: {listed.stderr}")
    return sorted(listed.stdout.splitlines())


def schema_version(db):
    with contextlib.closing(sqlite3.connect(db)) as connection:
        return connection.execute("PRAGMA user_version").fetchone()[0]


def database_bytes(db):
    """The digest of the database with its write-ahead log, if it has one."""
    digest = hashlib.sha256(db.read_bytes())
    wal = db.with_name(db.name + "-wal")
    if wal.exists():
        digest.update(wal.read_bytes())
    return digest.hexdigest()


def record(program, folder):
    folder.mkdir(parents=True, exist_ok=True)
    db = folder / "zachet.sqlite"
    if db.exists():
        raise SystemExit(f"{db} exists: a fixture is made once, by the release it stands for")
    for (name, password), role in ((ACCOUNT, "admin"), (OTHER_ACCOUNT, "teacher")):
        added = run(program, "--db", str(db), "--add-user", name, "--role", role,
                    "--password-stdin", stdin=password + "\n")
        if added.returncode != 0:
            raise SystemExit(f"--add-user {name}: {added.stderr}")
    with Server(program, db, "--demo") as server:
        first = server.json("/get_top_data.php")[0]["tableName"]
        question = server.json("/getFullTestData.php", {"tableName": first})[0]
        server.call("/removeQuestion.php", {"tableName": first, "question": question["question"]})
        server.call("/postQuestion.php", {
            "tableName": first, "type": "wr", "question": "Столица России — это «…»?",
            "score": "1", "answers": "", "correctAnswer": "Москва", "comparable": "",
            "comparableTo": ""})
        answers = served(server)
    answers["accounts"] = accounts(program, db)
    answers["schema_version"] = schema_version(db)
    (folder / "answers.json").write_text(json.dumps(answers, ensure_ascii=False, indent=1) + "\n")
    print(f"recorded {db} (schema version {answers['schema_version']})")


def check(program, folder, work):
    expected = json.loads((folder / "answers.json").read_text())
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    db = work / "zachet.sqlite"
    shutil.copyfile(folder / "zachet.sqlite", db)
    failures = []

    def verify(what, ok):
        print(("ok: " if ok else "FAIL: ") + what)
        if not ok:
            failures.append(what)

    with Server(program, db) as server:
        status, _ = server.call("/get_top_data.php", account=None)
        verify("the accounts still guard the endpoints (401 without one)", status == 401)
        now = served(server)
        for part in ("tests", "questions", "grades"):
            verify(f"the release's {part} are served as it served them", now[part] == expected[part])
    verify("the release's accounts are kept", accounts(program, db) == expected["accounts"])
    version = schema_version(db)
    verify(f"the schema is migrated from {expected['schema_version']} to {version}",
           version >= expected["schema_version"])

    # A database a newer server made: this one must refuse it and leave every byte. The change is
    # checkpointed into the file, so that the bytes compared are all the database.
    with contextlib.closing(sqlite3.connect(db)) as newer:
        newer.execute(f"PRAGMA user_version = {version + 1}")
        newer.commit()
        newer.execute("PRAGMA wal_checkpoint(TRUNCATE)")
    before = database_bytes(db)
    for args in (["--listen", "127.0.0.1:0"], ["--list-users"]):
        refused = run(program, "--db", str(db), *args)
        verify(f"{args[0]} refuses a newer database with a message",
               refused.returncode != 0 and
               f"database schema version {version + 1} is newer than this server knows"
               in refused.stderr)
    verify("the newer database is left as it was",
           database_bytes(db) == before)
    if failures:
        raise SystemExit(f"{len(failures)} check(s) failed; files in {work}")
    print("the release's database upgrades, and a newer one is refused")


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "record":
        record(sys.argv[2], Path(sys.argv[3]))
    elif len(sys.argv) == 5 and sys.argv[1] == "check":
        check(sys.argv[2], Path(sys.argv[3]), Path(sys.argv[4]))
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main()
