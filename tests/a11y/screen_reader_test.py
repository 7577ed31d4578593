#!/usr/bin/python3
"""The client as a screen-reader user meets it: Debian's Orca runs beside it under Xvfb, on a
D-Bus session of their own, keys are typed with xdotool, and what Orca would speak is read from
the "SPEECH OUTPUT" lines of its debug log (its speech server here is a silent one).

    screen_reader_test.py CLIENT SERVER          the cases below
    screen_reader_test.py CLIENT SERVER KEY...   presses the keys (sleepN waits N seconds,
                                                 type:TEXT types) and prints what Orca says

Exits 77 (skipped) where Orca, Xvfb, xdotool or the AT-SPI bus cannot be had, except with CI
set, where a missing tool fails. ZACHET_A11Y_KEEP=1 keeps the folder with Orca's whole log."""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SKIP = 77
BUS_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
# Every wait is for a line of Orca's log, bounded by this.
WAIT = 20.0


class Failure(Exception):
    pass


def unavailable(why):
    if os.environ.get("CI"):
        print(f"the screen-reader test cannot run under CI: {why}", file=sys.stderr)
        sys.exit(1)
    print(f"skipped: {why}")
    sys.exit(SKIP)


def wait_until(what, test, timeout=WAIT):
    deadline = time.monotonic() + timeout
    while not test():
        if time.monotonic() > deadline:
            raise Failure(f"timed out waiting for {what}")
        time.sleep(0.05)


class Desktop:
    """Xvfb, a private session bus, Orca with its log, and the programs started on them."""

    def __init__(self, work):
        self.work = work
        self.processes = []
        self.log_path = os.path.join(work, "orca.log")
        self.read_to = 0
        runtime = os.path.join(work, "runtime")
        os.mkdir(runtime, 0o700)
        home = os.path.join(work, "home")
        os.mkdir(home)
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": home,
            "LANG": "C.UTF-8",
            "XDG_RUNTIME_DIR": runtime,
            "XDG_CONFIG_HOME": os.path.join(home, "config"),
            "XDG_DATA_HOME": os.path.join(home, "data"),
            "XDG_CACHE_HOME": os.path.join(home, "cache"),
        }

    def start(self, args, env=None, **kwargs):
        process = subprocess.Popen(args, env=env or self.env, **kwargs)
        self.processes.append(process)
        return process

    def open(self):
        read, write = os.pipe()
        self.start(["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x1024x24",
                    "-nolisten", "tcp"], pass_fds=(write,), stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as display:
            number = display.readline().strip()
        if not number:
            raise Failure("Xvfb did not start")
        self.env["DISPLAY"] = ":" + number

        # The session bus starts the AT-SPI bus when the first program asks for it.
        bus = self.start(["dbus-daemon", "--session", "--nofork", "--print-address"],
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        address = bus.stdout.readline().strip()
        if not address:
            raise Failure("dbus-daemon did not start")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address

        prefs = os.path.join(self.work, "orca")
        os.mkdir(prefs)
        with open(os.path.join(prefs, "user-settings.conf"), "w") as settings:
            settings.write('{"general": {"speechServerFactory": "silent_speech", '
                           '"enableKeyEcho": false, "enableBraille": false, '
                           '"enableSound": false}, '
                           '"profiles": {"default": {"profile": ["Default", "default"]}}, '
                           '"keybindings": {}, "pronunciations": {}}\n')
        self.start(["/usr/bin/python3", os.path.join(HERE, "orca_launcher.py"),
                    shutil.which("orca"), "--user-prefs", prefs, "--debug-file", self.log_path],
                   env=dict(self.env, PYTHONPATH=HERE, PYTHONDONTWRITEBYTECODE="1"),
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.wait_for_speech("Screen reader on")

    def close(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.send_signal(signal.SIGTERM)
                try:
                    process.wait(5)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()

    def speech(self):
        """What Orca has said since the last look."""
        try:
            with open(self.log_path, "rb") as log:
                log.seek(self.read_to)
                data = log.read()
        except FileNotFoundError:
            return []
        # Whole lines only: Orca may be halfway through writing one.
        data = data[:data.rfind(b"\n") + 1]
        self.read_to += len(data)
        return re.findall(r"SPEECH OUTPUT: '(.*)'(?: voice=\w+)?\{[^{}]*\}$",
                          data.decode("utf-8", errors="replace"), re.M)

    def wait_for_speech(self, pattern):
        """Waits for an utterance that matches; returns every utterance heard meanwhile."""
        heard = []

        def found():
            heard.extend(self.speech())
            return any(re.search(pattern, line) for line in heard)

        try:
            wait_until(f"Orca to say /{pattern}/", found)
        except Failure as failure:
            raise Failure(f"{failure}; it said: {heard}") from None
        return heard

    def xdotool(self, *args):
        try:
            subprocess.run(["xdotool", *args], env=self.env, check=True, timeout=WAIT,
                           stdout=subprocess.DEVNULL)
        except subprocess.SubprocessError as error:
            raise Failure(f"xdotool {' '.join(args)}: {error}") from None


class Reader:
    """Keys pressed and what Orca says to them."""

    def __init__(self, desktop):
        self.desktop = desktop
        self.heard = []

    def press(self, key, expected):
        """Presses `key` and waits for Orca to say what matches `expected`; returns that."""
        self.desktop.speech()
        self.desktop.xdotool("key", key)
        try:
            self.heard = self.desktop.wait_for_speech(expected)
        except Failure as failure:
            raise Failure(f"after {key}: {failure}") from None
        return next(line for line in self.heard if re.search(expected, line))

    def tab_to(self, expected, key="Tab", limit=12):
        """Presses `key` until Orca says what matches; a stop where it says nothing fails."""
        for _ in range(limit):
            self.desktop.speech()
            self.desktop.xdotool("key", key)
            try:
                self.heard = self.desktop.wait_for_speech(".")
            except Failure as failure:
                raise Failure(f"{key} reached a control Orca says nothing of: {failure}") from None
            # What Orca says of one stop may come in more than one line.
            time.sleep(0.2)
            self.heard += self.desktop.speech()
            for line in self.heard:
                if re.search(expected, line):
                    return line
        raise Failure(f"{key} did not reach /{expected}/ in {limit} presses; "
                      f"last heard: {self.heard}")

    def expect_order(self, *patterns):
        """What the last key made Orca say holds these, in this order."""
        at = 0
        for pattern in patterns:
            found = [i for i, line in enumerate(self.heard) if i >= at and re.search(pattern, line)]
            if not found:
                raise Failure(f"/{pattern}/ not said after {patterns[:patterns.index(pattern)]}; "
                              f"heard: {self.heard}")
            at = found[0] + 1

    def expect_card(self, said, text, place):
        """A card is spoken as itself: its own text, then its place in its list."""
        if said.rstrip(".") != text:
            raise Failure(f"a card said {said!r}, not {text!r}; heard: {self.heard}")
        after = self.heard[self.heard.index(said) + 1:]
        if not after or not re.fullmatch(place + r"\.?", after[0]):
            raise Failure(f"the card {text!r} did not say its place /{place}/; "
                          f"heard: {self.heard}")


def start_server(desktop, server, work):
    process = desktop.start([server, "--listen", "127.0.0.1:0", "--db",
                             os.path.join(work, "demo.sqlite"), "--demo"],
                            stdout=subprocess.PIPE, text=True,
                            stderr=open(os.path.join(work, "server.log"), "w"))
    line = process.stdout.readline()
    match = re.match(r"listening on (\S+)", line)
    if not match:
        raise Failure(f"zachet-server did not start: {line!r}")
    return match.group(1)


def start_client(desktop, client, address, work):
    desktop.start([client, "--server", address], stdout=subprocess.DEVNULL,
                  stderr=open(os.path.join(work, "client.log"), "w"),
                  env=dict(desktop.env, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
                           QT_QPA_PLATFORM="xcb"))
    # No window manager: the window is given the X input focus, as a manager gives it.
    desktop.xdotool("search", "--sync", "--onlyvisible", "--name", "Зачёт",
                    "windowfocus", "--sync")
    desktop.wait_for_speech("Оценки по тестам")


def cases(desktop):
    reader = Reader(desktop)
    # The texts are those of the reference server's demo data.
    card = reader.tab_to(r", оценка: \d")
    reader.expect_card(card, "Алексей Смирнов, тест: столицы европы, оценка: 5, класс 5А",
                       r"1 из \d+")
    # Typed in a filter, the count is said once the typing pauses.
    reader.press("ctrl+f", "^Фильтр оценок")
    desktop.speech()
    desktop.xdotool("type", "--delay", "20", "5а")
    desktop.wait_for_speech(r"Показано \d+ из \d+")
    reader.press("Escape", "^Оценки")
    reader.tab_to("Тесты push button", key="shift+Tab")
    reader.press("space", "Тесты и контрольные")
    card = reader.tab_to("^Тест: ")
    reader.expect_card(card, "Тест: столицы европы, Автор: иванова мария петровна, Класс 5А",
                       r"1 из \d+")

    # A card's menu is heard as it opens, and the card again once it closes.
    reader.press("shift+F10", "^Открыть")
    reader.press("Escape", "^Тест: столицы европы")

    reader.press("Return", "Вопросы теста")
    card = reader.tab_to(r"\?$")
    reader.expect_card(card, "Какой город является столицей Франции?", r"1 из 3")
    # The message comes after the focus the deletion moved to the next card: Orca cuts short
    # what it says for what it says next.
    reader.press("Delete", r"Вопрос удалён\. Отменить — Ctrl\+Z")
    reader.expect_order("^Выберите столицу Италии", r"^1 из 2", "Вопрос удалён")

    reader.press("Escape", "Назад push button")
    reader.tab_to("Добавить push button")
    reader.press("space", "^Название теста")
    # A field is heard when Tab reaches it, though its caret moves before its focus.
    reader.press("Tab", "^id теста")
    reader.press("Tab", "^Автор")
    reader.tab_to("ОК push button")
    reader.press("space", r"Не заполнено полей: \d+\. Введите название теста")
    reader.expect_order("^Название теста", "^Введите название теста", "Не заполнено полей")


def explore(desktop, keys):
    for key in keys:
        if key.startswith("sleep"):
            time.sleep(float(key[len("sleep"):]))
            continue
        if key.startswith("type:"):
            desktop.xdotool("type", "--delay", "20", key[len("type:"):])
        else:
            desktop.xdotool("key", key)
        time.sleep(1)
        print(key, desktop.speech())


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    client, server, keys = sys.argv[1], sys.argv[2], sys.argv[3:]
    for tool in ("orca", "Xvfb", "xdotool", "dbus-daemon"):
        if not shutil.which(tool):
            unavailable(f"{tool} is not installed")
    if not os.access(BUS_LAUNCHER, os.X_OK):
        unavailable(f"{BUS_LAUNCHER} is not installed")

    # ctest ends a test that overruns with SIGTERM: the programs it started are ended too.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("terminated"))
    keep = bool(os.environ.get("ZACHET_A11Y_KEEP"))
    work = tempfile.mkdtemp(prefix="zachet-a11y-")
    desktop = Desktop(work)
    try:
        desktop.open()
        start_client(desktop, client, start_server(desktop, server, work), work)
        if keys:
            explore(desktop, keys)
        else:
            cases(desktop)
    except Failure as failure:
        print(f"FAIL: {failure}", file=sys.stderr)
        return 1
    finally:
        desktop.close()
        if keep:
            print(f"Orca's log: {desktop.log_path}")
        else:
            shutil.rmtree(work, ignore_errors=True)
    print("PASS")
    return 0


if __name__ == "__main__":
    sys.exit(main())
