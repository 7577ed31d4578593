#!/usr/bin/python3
"""Holds the README's commands to the programs a build makes.

check_readme_commands.py SOURCE_DIR BUILD_DIR

Every command a newcomer copies from the README, in its sh blocks or inline in backticks, is
read: a program of ours (by its path in the build tree or by its installed name) must exist in
BUILD_DIR/bin and know every option given; a script must exist and be executable; a -DNAME=
must be one of the build's cache variables; a package file must carry the name CPack gives it.
The zachet-server commands on a database file of their own are then run, in a temporary folder:
an import must succeed, a listening server must answer (on a free port instead of the one named).
"""

import os
import re
import shlex
import socket
import subprocess
import sys
import tempfile

source_dir, build_dir = (os.path.abspath(path) for path in sys.argv[1:3])
programs = {"zachet": os.path.join(build_dir, "bin", "zachet"),
            "zachet-server": os.path.join(build_dir, "bin", "zachet-server")}
failures = []


def fail(command, problem):
    failures.append(f"{command!r}: {problem}")


def readme_commands():
    text = open(os.path.join(source_dir, "README.md"), encoding="utf-8").read()
    for block in re.findall(r"```sh\n(.*?)```", text, re.S):
        for line in block.splitlines():
            line = line.split(" #", 1)[0].strip()
            if line and not line.startswith("#"):
                yield line
    prose = re.sub(r"```.*?```", "", text, flags=re.S)
    for span in re.findall(r"`([^`\n]+)`", prose):
        if " " in span:
            yield span.strip()


def program_of(word):
    """The build's program a command's first word names, or None when it is not one of ours."""
    name = os.path.basename(word)
    if name not in programs:
        return None
    if "/" in word and not re.fullmatch(r"(\./)?build/[^/]+/bin/" + re.escape(name), word):
        return "elsewhere"
    return programs[name]


help_texts = {}


def help_of(program):
    if program not in help_texts:
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
        help_texts[program] = subprocess.run([program, "--help"], capture_output=True, text=True,
                                             env=env, timeout=60).stdout
    return help_texts[program]


def cache_variables():
    names = set()
    with open(os.path.join(build_dir, "CMakeCache.txt"), encoding="utf-8") as cache:
        for line in cache:
            match = re.match(r"([A-Za-z_][A-Za-z0-9_]*):", line)
            if match:
                names.add(match.group(1))
    return names


def package_files():
    """The .deb names CPack gives the packages of this build: NAME_VERSION_ARCH.deb."""
    config = open(os.path.join(build_dir, "CPackConfig.cmake"), encoding="utf-8").read()
    version = re.search(r'set\(CPACK_PACKAGE_VERSION "([^"]+)"\)', config).group(1)
    names = re.findall(r'set\(CPACK_DEBIAN_\w+_PACKAGE_NAME "([^"]+)"\)', config)
    arch = subprocess.run(["dpkg", "--print-architecture"], capture_output=True, text=True,
                          check=True).stdout.strip()
    return {f"{name}_{version}_{arch}.deb" for name in names}


def check_options(command, program, arguments):
    text = help_of(program)
    for argument in arguments:
        if argument.startswith("--"):
            option = argument.split("=", 1)[0]
            if not re.search(r"(^|[\s,])" + re.escape(option) + r"(\s|$|=)", text, re.M):
                fail(command, f"{os.path.basename(program)} has no option {option}")


# The commands that need nothing but a database file of their own; the others (accounts, TLS,
# history, backups) need a terminal, files or a history first, and are held to their options.
runnable_options = {"--listen", "--db", "--demo", "--import-grades"}


def run_server_command(command, program, arguments):
    """Runs a zachet-server command whose database is a file of its own, in a temporary folder."""
    if "--db" not in arguments:
        return
    if not {a for a in arguments if a.startswith("--")} <= runnable_options:
        return
    db = arguments[arguments.index("--db") + 1]
    if db.startswith("/") or ":" in db or "/" in db:
        return
    with tempfile.TemporaryDirectory() as folder:
        if "--import-grades" in arguments:
            csv = arguments[arguments.index("--import-grades") + 1]
            with open(os.path.join(folder, csv), "w", encoding="utf-8") as rows:
                rows.write("user,class,testName,grade\nАнна Волкова,7Б,части речи,5\n")
        if "--listen" in arguments:
            at = arguments.index("--listen") + 1
            host = arguments[at].rsplit(":", 1)[0]
            arguments = arguments[:at] + [host + ":0"] + arguments[at + 1:]
            serve_once(command, program, arguments, folder)
            return
        done = subprocess.run([program] + arguments, cwd=folder, capture_output=True, text=True,
                              timeout=60)
        if done.returncode != 0:
            fail(command, f"exit status {done.returncode}: {done.stderr.strip()}")


def serve_once(command, program, arguments, folder):
    server = subprocess.Popen([program] + arguments, cwd=folder, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, text=True)
    try:
        first = server.stdout.readline()
        match = re.match(r"listening on (.+):(\d+)$", first.strip())
        if not match:
            fail(command, f"did not start listening (said {first.strip()!r})")
            return
        with socket.create_connection((match.group(1), int(match.group(2))), timeout=10) as link:
            link.sendall(b"GET /get_top_data.php HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
            answer = b""
            while chunk := link.recv(65536):
                answer += chunk
        if not answer.startswith(b"HTTP/1.1 200"):
            fail(command, f"answered {answer[:40]!r}")
        elif "--demo" in arguments and "tableName".encode() not in answer:
            fail(command, "answered no demo tests")
    finally:
        server.terminate()
        server.wait(timeout=30)


def check(command):
    """Checks one command; False when it is none of ours (cmake, nginx, …)."""
    words = shlex.split(command)
    if words[:3] == ["sudo", "-u", "zachet"]:
        words = words[3:]
    elif words[:1] == ["sudo"]:
        words = words[1:]
    if not words:
        return False
    first, arguments = words[0], words[1:]
    if re.fullmatch(r"(\./)?scripts/[\w-]+", first):
        script = os.path.join(source_dir, first)
        if not (os.path.isfile(script) and os.access(script, os.X_OK)):
            fail(command, "no such script")
        for argument in arguments:
            if argument.startswith("-D"):
                name = argument[2:].split("=", 1)[0]
                if name not in cache_variables():
                    fail(command, f"the build has no setting {name}")
        if first.endswith("scripts/demo"):
            check_options(command, programs["zachet"], arguments)
        return True
    if first == "apt" or first == "apt-get":
        for argument in arguments:
            if argument.endswith(".deb") and os.path.basename(argument) not in package_files():
                fail(command, f"CPack makes {sorted(package_files())}, not {argument}")
        return True
    program = program_of(first)
    if program is None:
        return False
    if program == "elsewhere":
        fail(command, "names the program where the build does not put it (build/…/bin/)")
    elif not os.access(program, os.X_OK):
        fail(command, f"{program} is not built")
    else:
        check_options(command, program, arguments)
        if os.path.basename(program) == "zachet-server":
            run_server_command(command, program, arguments)
    return True


checked = 0
for command in dict.fromkeys(readme_commands()):
    before = len(failures)
    if check(command):
        checked += 1
        print("ok:" if len(failures) == before else "FAIL:", command)
for failure in failures:
    print("FAIL:", failure)
failed = len({failure.split("': ", 1)[0] for failure in failures})
print(f"{checked - failed} passed, {failed} failed")
sys.exit(1 if failures else 0)
