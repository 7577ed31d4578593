#!/usr/bin/python3
"""The pupils' page in a real, headless Chromium against a real zachet-server on a temporary
SQLite database: a class of three sits a test (one pupil by keyboard alone), with a reload, the
server stopped and started again mid-answers, the time running out, «Завершить» pressed twice and
the refusals; axe-core finds nothing on any step, and no answer the browser receives holds a key.

With ZACHET_TEST_THROUGH_NGINX set, every case runs as a district serves the page instead: two
instances on one fresh PostgreSQL database (from the environment, as pg_virtualenv gives it) behind
nginx with the README's configuration, and an attempt begun at one instance goes on at the other.
Such a run ends at once with status 77 (skipped) without PostgreSQL.

Usage: pupil_page_test.py ZACHET_SERVER"""

import glob
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import district  # noqa: E402  (beside the C++ support of the tests)
from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support import expected_conditions as seen
from selenium.webdriver.support.ui import Select, WebDriverWait

SERVER = None
# A page, a request or a sight waited for: room for a loaded two-core machine under the
# sanitizers, where a page load through nginx has taken more than 20 s.
WAIT_S = 60
DISTRICT = bool(os.environ.get("ZACHET_TEST_THROUGH_NGINX"))
# Keys that appear nowhere on show: a free answer's accepted texts.
FREE_KEYS = ["Парижъ-ключ", "париж-запасной"]


def find_axe():
    cache = os.environ.get("XDG_CACHE_HOME") or os.path.expanduser("~/.cache")
    found = sorted(glob.glob(os.path.join(cache, "zachet", "axe-core-*", "node_modules",
                                          "axe-core", "axe.min.js")))
    if not found:
        raise RuntimeError("axe-core is not installed; scripts/install-deps installs it")
    with open(found[-1], encoding="utf-8") as f:
        return f.read()


def press(browser, *keys):
    """Keys typed into whatever has the focus, as a person types them."""
    ActionChains(browser).send_keys(*keys).perform()


class Server:
    """zachet-server as a child process on 127.0.0.1, stopped and started again on its port."""

    def __init__(self, db, env=None, options=()):
        self.db = db
        self.env = dict(os.environ, **(env or {}))
        self.options = list(options)
        self.port = 0
        self.process = None

    def start(self):
        self.process = subprocess.Popen(
            [SERVER, "--db", self.db, "--listen", "127.0.0.1:%d" % self.port, *self.options],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=self.env, text=True)
        line = self.process.stdout.readline()
        match = re.search(r"listening on 127\.0\.0\.1:(\d+)", line)
        if not match:
            raise RuntimeError("zachet-server did not start: " + line)
        self.port = int(match.group(1))

    def stop(self):
        if self.process:
            self.process.send_signal(signal.SIGTERM)
            self.process.wait(timeout=WAIT_S)
            self.process.stdout.close()
            self.process = None

    def close(self):
        self.stop()

    def cli(self, *arguments):
        run = subprocess.run([SERVER, "--db", self.db, *arguments], capture_output=True,
                             text=True, timeout=WAIT_S, env=self.env)
        return run.returncode, run.stdout, run.stderr

    def url(self, path="/"):
        return "http://127.0.0.1:%d%s" % (self.port, path)

    def post_form(self, path, fields):
        body = urllib.parse.urlencode(fields).encode()
        with urllib.request.urlopen(self.url(path), body, timeout=WAIT_S) as answer:
            return answer.status

    def grades(self):
        with urllib.request.urlopen(self.url("/getGrades.php"), timeout=WAIT_S) as answer:
            return json.load(answer)


class District(Server):
    """As a district serves the page: two instances on one PostgreSQL database, which trust
    nginx's X-Forwarded-For, and nginx in front of them with the README's configuration, its three
    ports changed. Stopped, the instances stop and nginx stays, answering 502 as it would."""

    def __init__(self, db, folder, env=None):
        super().__init__(db, env)
        self.folder = folder
        self.instances = [Server(db, env, ["--trusted-proxy", "127.0.0.1"]) for _ in range(2)]
        self.nginx = None

    def start(self):
        for instance in self.instances:
            instance.start()
        if not self.nginx:
            self.port = district.free_port()
            self.nginx = district.start_nginx(self.folder, self.port, self.instances[0].port,
                                              self.instances[1].port)

    def wait_served(self):
        district.wait_served(self.nginx, self.port)

    def stop(self):
        for instance in self.instances:
            instance.stop()

    def close(self):
        self.stop()
        if self.nginx:
            self.nginx.terminate()
            self.nginx.wait(timeout=WAIT_S)
            self.nginx = None


def add_sample_test(server):
    server.post_form("/postTest.php", {
        "testName": "География <i>", "tableName": "geo", "author": "Анна", "score5": "8",
        "score4": "6", "score3": "4", "score2": "0", "class": "5"})
    questions = [
        ("wr", "Столица <b>Франции</b>?", "", ", ".join(FREE_KEYS), "", ""),
        ("ch", "Чётные числа", "2, 3, 4, 5", "2, 4", "", ""),
        ("ch", "Ёлка — это", "дерево, рыба", "дерево", "", ""),
        ("co", "Страна и столица", "", "Рим, Берлин", "Италия, Германия", "Рим, Берлин"),
    ]
    for kind, text, answers, correct, left, right in questions:
        server.post_form("/postQuestion.php", {
            "question": text, "type": kind, "answers": answers, "correctAnswer": correct,
            "comparable": left, "comparableTo": right, "score": "2", "tableName": "geo"})


def open_sitting(server, *extra):
    status, out, err = server.cli("--open-test", "geo", *extra)
    match = re.match(r"code (\d{6}): ", out)
    if status != 0 or not match:
        raise RuntimeError("--open-test failed: " + out + err)
    return match.group(1)


class PupilPageTest(unittest.TestCase):
    DATABASE = "zachet_pupil_page_%d" % os.getpid()

    @classmethod
    def setUpClass(cls):
        cls.axe = find_axe()
        cls.folder = tempfile.mkdtemp(prefix="zachet-pupil-page-")
        if DISTRICT:
            district.postgresql("DROP DATABASE IF EXISTS %s WITH (FORCE)" % cls.DATABASE,
                                "CREATE DATABASE %s" % cls.DATABASE)

    @classmethod
    def tearDownClass(cls):
        if DISTRICT:
            district.postgresql("DROP DATABASE IF EXISTS %s WITH (FORCE)" % cls.DATABASE)
        shutil.rmtree(cls.folder, ignore_errors=True)

    def setUp(self):
        self.case = tempfile.mkdtemp(dir=self.folder)
        shortened = {"ZACHET_TEST_MINUTE_MS": "8000"}
        if DISTRICT:
            # Emptied rather than made anew: much quicker than a database a case.
            district.postgresql("DROP SCHEMA public CASCADE", "CREATE SCHEMA public",
                                database=self.DATABASE)
            self.server = District(district.postgresql_uri(self.DATABASE), self.case, shortened)
        else:
            self.server = Server(os.path.join(self.case, "zachet.sqlite"), shortened)
        self.server.start()
        add_sample_test(self.server)
        self.browsers = []
        self.bodies = []

    def tearDown(self):
        for browser in self.browsers:
            self.collect_bodies(browser)
            browser.quit()
        self.server.close()
        self.check_no_key_left()

    def browser(self):
        options = webdriver.ChromeOptions()
        options.binary_location = "/usr/bin/chromium"
        for flag in ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update",
                     "--disable-sync", "--window-size=360,740",
                     "--user-data-dir=" + tempfile.mkdtemp(dir=self.case)]:
            options.add_argument(flag)
        if os.geteuid() == 0:
            options.add_argument("--no-sandbox")
        options.set_capability("goog:loggingPrefs", {"performance": "ALL"})
        browser = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
        browser.set_page_load_timeout(WAIT_S)
        browser.set_script_timeout(WAIT_S)
        self.browsers.append(browser)
        return browser

    # Every answer the browser received so far, read through the DevTools protocol, and every
    # address it asked: all on this server.
    def collect_bodies(self, browser):
        for entry in browser.get_log("performance"):
            message = json.loads(entry["message"])["message"]
            origin = "http://127.0.0.1:%d/" % self.server.port
            if (message["method"] == "Network.requestWillBeSent"
                    and message["params"].get("documentURL", "").startswith(origin)):
                url = message["params"]["request"]["url"]
                self.assertTrue(url.startswith(origin), url)
            if message["method"] != "Network.loadingFinished":
                continue
            try:
                body = browser.execute_cdp_cmd("Network.getResponseBody",
                                               {"requestId": message["params"]["requestId"]})
                self.bodies.append(body.get("body", ""))
            except Exception:
                pass  # a body the browser no longer holds, such as one before a reload

    # What the server sent beyond the pupil's own answers, which it echoes back on a reload.
    def check_no_key_left(self):
        self.assertTrue(self.bodies)
        for body in self.bodies:
            try:
                shown = json.loads(body)
                if isinstance(shown, dict):
                    shown.pop("answers", None)
                    body = json.dumps(shown, ensure_ascii=False)
            except ValueError:
                pass
            for key in FREE_KEYS:
                self.assertNotIn(key, body)
            self.assertNotIn("correctAnswer", body)

    def wait(self, browser, condition, timeout=WAIT_S):
        return WebDriverWait(browser, timeout).until(condition)

    def visible(self, browser, element_id, timeout=WAIT_S):
        return self.wait(browser, seen.visibility_of_element_located((By.ID, element_id)), timeout)

    def text_in(self, browser, element_id, text, timeout=WAIT_S):
        self.wait(browser, seen.text_to_be_present_in_element((By.ID, element_id), text), timeout)

    def check_axe(self, browser, step):
        browser.execute_script(self.axe)
        result = browser.execute_async_script("""
            const done = arguments[arguments.length - 1];
            axe.run(document, {runOnly: {type: "tag",
                                         values: ["wcag2a", "wcag2aa", "wcag21a", "wcag21aa"]}})
               .then((r) => done(r.violations.map((v) => v.id + ": " +
                                                   v.nodes.map((n) => n.target).join(" "))),
                     (e) => done(["axe failed: " + e]));""")
        self.assertEqual(result, [], step)

    def saved(self, browser):
        self.text_in(browser, "saving", "Все ответы сохранены")

    def begin(self, browser, code, name, class_name):
        browser.get(self.server.url())
        self.visible(browser, "code").send_keys(code)
        browser.find_element(By.CSS_SELECTOR, "#codeStep button").click()
        self.visible(browser, "name").send_keys(name)
        Select(browser.find_element(By.ID, "classChoice")).select_by_visible_text(class_name)
        browser.find_element(By.CSS_SELECTOR, "#nameStep button").click()
        self.visible(browser, "testStep")
        return browser.find_elements(By.CSS_SELECTOR, "#questions fieldset")

    def finish(self, browser, twice=False):
        browser.find_element(By.ID, "finish").click()
        self.visible(browser, "confirmText")
        confirm = browser.find_element(By.ID, "confirmYes")
        confirm.click()
        if twice:
            browser.execute_script("document.getElementById('confirmYes').click()")
        self.visible(browser, "grade")
        return browser.find_element(By.ID, "grade").text

    def test_class_sits_the_test(self):
        code = open_sitting(self.server, "--class", "5А", "--class", "5Б")

        # The first pupil by keyboard alone, all right: from the page's start, Tab and keys.
        first = self.browser()
        first.get(self.server.url())
        self.visible(first, "code")
        self.check_axe(first, "code step")
        press(first, Keys.TAB)
        self.assertEqual(first.switch_to.active_element.get_attribute("id"), "code")
        press(first, code, Keys.ENTER)
        self.visible(first, "name")
        self.text_in(first, "title", "География <i>")
        self.check_axe(first, "name step")
        self.assertEqual(first.switch_to.active_element.get_attribute("id"), "name")
        press(first, "Иванов Иван", Keys.TAB, Keys.ARROW_DOWN)  # 5А → 5Б
        press(first, Keys.TAB, Keys.ENTER)
        self.visible(first, "testStep")
        self.check_axe(first, "questions")
        legends = [e.text for e in first.find_elements(By.TAG_NAME, "legend")]
        self.assertEqual(legends[0], "1. Столица <b>Франции</b>?")  # as text, not markup
        self.assertEqual(first.find_elements(By.TAG_NAME, "b"), [])
        press(first, Keys.TAB)
        self.keyboard_answers(first)
        self.saved(first)
        press(first, Keys.TAB)
        self.assertEqual(first.switch_to.active_element.get_attribute("id"), "finish")
        press(first, Keys.ENTER)
        self.visible(first, "confirmText")
        self.assertEqual(first.find_element(By.ID, "confirmText").text,
                         "Вы ответили на 4 из 4 вопросов. Завершить?")
        self.check_axe(first, "confirmation")
        press(first, Keys.TAB, Keys.ENTER)
        self.visible(first, "grade")
        self.assertEqual(first.find_element(By.ID, "grade").text, "Оценка: 5")
        self.assertEqual(first.find_element(By.ID, "points").text, "Набрано 8 баллов из 8")
        self.check_axe(first, "result")

        # The second: half wrong, a reload mid-way, «Завершить» twice.
        second = self.browser()
        sets = self.begin(second, code, "Петрова Мария", "5А")
        sets[0].find_element(By.TAG_NAME, "input").send_keys("Лион")
        sets[1].find_element(By.XPATH, ".//label[text()='2']").click()
        sets[1].find_element(By.XPATH, ".//label[text()='4']").click()
        self.saved(second)
        second.refresh()
        self.visible(second, "testStep")
        sets = second.find_elements(By.CSS_SELECTOR, "#questions fieldset")
        self.assertEqual(sets[0].find_element(By.TAG_NAME, "input").get_attribute("value"), "Лион")
        self.assertEqual([i.is_selected() for i in sets[1].find_elements(By.TAG_NAME, "input")
                          if i.get_attribute("value") in ("2", "4")], [True, True])
        sets[2].find_element(By.XPATH, ".//label[text()='дерево']").click()
        self.saved(second)
        self.assertEqual(self.finish(second, twice=True), "Оценка: 3")

        # The third, who had already finished, is refused a second attempt; a wrong code too.
        third = self.browser()
        third.get(self.server.url())
        self.visible(third, "code").send_keys("000000" + Keys.ENTER)
        self.text_in(third, "problem", "Тест не найден или уже закрыт")
        self.check_axe(third, "refused code")
        code_field = third.find_element(By.ID, "code")
        code_field.clear()
        code_field.send_keys(code + Keys.ENTER)
        self.visible(third, "name").send_keys(Keys.ENTER)
        self.text_in(third, "problem", "Введите фамилию и имя")
        third.find_element(By.ID, "name").send_keys("Петрова Мария" + Keys.ENTER)
        self.text_in(third, "problem", "Вы уже прошли этот тест")

        grades = self.server.grades()
        self.assertEqual(sorted((g["user"], g["class"], g["grade"]) for g in grades),
                         [("Иванов Иван", "5Б", "5"), ("Петрова Мария", "5А", "3")])

    # The questions answered with Tab, Space and the arrows alone, from the free answer's field
    # on: the options stand in the attempt's own order, so each is told by its value.
    def keyboard_answers(self, browser):
        active = browser.switch_to.active_element
        self.assertEqual(active.get_attribute("type"), "text")
        press(browser, "  ПАРИЖЪ-ключ ")
        for _ in range(4):
            press(browser, Keys.TAB)
            if browser.switch_to.active_element.get_attribute("value") in ("2", "4"):
                press(browser, Keys.SPACE)
        press(browser, Keys.TAB)  # into the radio group
        for _ in range(3):
            if browser.switch_to.active_element.get_attribute("value") == "дерево":
                break
            press(browser, Keys.ARROW_DOWN)
        press(browser, Keys.SPACE)
        for right in ["Рим", "Берлин"]:
            press(browser, Keys.TAB)
            for _ in range(4):
                if Select(browser.switch_to.active_element).first_selected_option.text == right:
                    break
                press(browser, Keys.ARROW_DOWN)

    def test_answers_survive_a_stopped_server(self):
        code = open_sitting(self.server, "--class", "6А")
        pupil = self.browser()
        sets = self.begin(pupil, code, "Сидоров Пётр", "6А")
        sets[0].find_element(By.TAG_NAME, "input").send_keys("париж-запасной")
        self.saved(pupil)
        self.server.stop()
        sets[2].find_element(By.XPATH, ".//label[text()='дерево']").click()
        self.text_in(pupil, "saving", "Ответы ещё не сохранены на сервере")
        time.sleep(10)  # the server is away for ten seconds, as a Wi-Fi drop or a restart
        self.server.start()
        self.saved(pupil)
        # From another browser by code, name and class: the same answers.
        other = self.browser()
        sets = self.begin(other, code, "Сидоров Пётр", "6А")
        self.assertEqual(sets[0].find_element(By.TAG_NAME, "input").get_attribute("value"),
                         "париж-запасной")
        self.assertTrue(sets[2].find_element(By.CSS_SELECTOR, "input[value='дерево']")
                        .is_selected())
        self.assertEqual(self.finish(other), "Оценка: 3")
        self.assertEqual(len(self.server.grades()), 1)

    @unittest.skipUnless(DISTRICT, "two instances only behind nginx")
    def test_attempt_goes_on_at_the_other_instance(self):
        code = open_sitting(self.server, "--class", "8А")
        first, second = self.server.instances
        # Begun and answered while the first instance alone serves…
        second.stop()
        pupil = self.browser()
        sets = self.begin(pupil, code, "Кузнецова Анна", "8А")
        sets[0].find_element(By.TAG_NAME, "input").send_keys("париж-запасной")
        self.saved(pupil)
        # …read back after a reload, answered and finished while the second alone does.
        second.start()
        first.stop()
        self.server.wait_served()
        pupil.refresh()
        self.visible(pupil, "testStep")
        sets = pupil.find_elements(By.CSS_SELECTOR, "#questions fieldset")
        self.assertEqual(sets[0].find_element(By.TAG_NAME, "input").get_attribute("value"),
                         "париж-запасной")
        sets[2].find_element(By.XPATH, ".//label[text()='дерево']").click()
        self.saved(pupil)
        self.assertEqual(self.finish(pupil, twice=True), "Оценка: 3")
        # The first instance, back alone, refuses the pupil a second attempt from another browser.
        first.start()
        second.stop()
        self.server.wait_served()
        again = self.browser()
        again.get(self.server.url())
        self.visible(again, "code").send_keys(code + Keys.ENTER)
        self.visible(again, "name").send_keys("Кузнецова Анна" + Keys.ENTER)
        self.text_in(again, "problem", "Вы уже прошли этот тест")
        self.assertEqual([(g["user"], g["grade"]) for g in self.server.grades()],
                         [("Кузнецова Анна", "3")])

    def test_time_runs_out(self):
        # A sitting's minute is eight seconds here (ZACHET_TEST_MINUTE_MS).
        code = open_sitting(self.server, "--minutes", "1")
        pupil = self.browser()
        pupil.get(self.server.url())
        self.visible(pupil, "code").send_keys(code + Keys.ENTER)
        self.visible(pupil, "classTyped")
        pupil.find_element(By.ID, "name").send_keys("Орлов Олег")
        pupil.find_element(By.ID, "classTyped").send_keys("7В" + Keys.ENTER)
        self.visible(pupil, "timeLeft")
        self.text_in(pupil, "timeLeft", "Осталось времени: 0:0")
        sets = pupil.find_elements(By.CSS_SELECTOR, "#questions fieldset")
        sets[0].find_element(By.TAG_NAME, "input").send_keys("Парижъ-ключ")
        self.saved(pupil)
        self.visible(pupil, "grade", timeout=WAIT_S)
        self.assertEqual(pupil.find_element(By.ID, "grade").text, "Оценка: 2")
        self.assertEqual(pupil.find_element(By.ID, "points").text, "Набрано 2 балла из 8")
        self.assertEqual([(g["user"], g["grade"]) for g in self.server.grades()],
                         [("Орлов Олег", "2")])


if __name__ == "__main__":
    SERVER = sys.argv.pop(1)
    if DISTRICT and not district.postgresql_available():
        print("skipped: no PostgreSQL in the environment (PGHOST/PGPORT); scripts/test starts one "
              "with pg_virtualenv", file=sys.stderr)
        sys.exit(77)
    unittest.main(verbosity=2)
