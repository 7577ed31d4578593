// The pupils' page: the code, then the name and class, then every question on one page. Each
// answer is kept in local storage until the server confirms it, and sent within two seconds of a
// change; a reload, another browser with the same name and class, or a server back after a pause
// brings back the same answers. Every text from a teacher or a pupil goes in as text, never markup.
"use strict";

const api = "/zachet/v1/pupil/";
const sendAfterMs = 400;
const retryMs = [1000, 2000, 4000, 5000];
const stored = { token: "zachet.token", pending: "zachet.pending", finishing: "zachet.finishing" };

const $ = (id) => document.getElementById(id);
let view = null;       // the attempt as the server last showed it
let pending = {};      // question id → answer, not yet confirmed by the server
let sending = false;
let sendTimer = 0;
let retries = 0;
let clock = 0;
let deadline = 0;      // in the page's clock, ms

function readStored(key, fallback) {
  try { const text = localStorage.getItem(key); return text === null ? fallback : JSON.parse(text); }
  catch (e) { return fallback; }
}
function writeStored(key, value) {
  try {
    if (value === null) localStorage.removeItem(key);
    else localStorage.setItem(key, JSON.stringify(value));
  } catch (e) { /* private mode: the server still holds every confirmed answer */ }
}

// «из 1 вопроса», «из 5 вопросов»: the genitive after «из».
function ofQuestions(n) {
  return n % 10 === 1 && n % 100 !== 11 ? "вопроса" : "вопросов";
}
function points(n) {
  const m10 = n % 10, m100 = n % 100;
  if (!Number.isInteger(n)) return "балла";
  if (m10 === 1 && m100 !== 11) return "балл";
  if (m10 >= 2 && m10 <= 4 && (m100 < 12 || m100 > 14)) return "балла";
  return "баллов";
}

// A request to the server: the answer's status and JSON, or status 0 when none came.
async function call(path, body) {
  try {
    const response = await fetch(api + path, {
      method: "POST", headers: { "Content-Type": "application/json" },
      body: JSON.stringify(body), cache: "no-store", credentials: "same-origin",
    });
    let data = {};
    try { data = await response.json(); } catch (e) { data = {}; }
    return { status: response.status, data };
  } catch (e) {
    return { status: 0, data: {} };
  }
}

function showProblem(text) { $("problem").textContent = text || ""; }
function problemOf(answer) {
  if (answer.status === 0) return "Нет связи с сервером. Ответы сохранены на этом устройстве, попробуем ещё раз.";
  return answer.data.error || "Сервер ответил ошибкой " + answer.status;
}

function showStep(id, focus) {
  for (const step of document.querySelectorAll(".step")) step.hidden = step.id !== id;
  const target = focus ? $(focus) : null;
  if (target) target.focus();
}

// The code step → the sitting's classes.
async function submitCode(event) {
  event.preventDefault();
  const code = $("code").value.trim();
  if (!/^[0-9]{6}$/.test(code)) { showProblem("Код теста — шесть цифр"); $("code").focus(); return; }
  const answer = await call("sitting", { code });
  if (answer.status !== 200) { showProblem(problemOf(answer)); $("code").focus(); return; }
  showProblem("");
  $("title").textContent = answer.data.testName;
  const classes = answer.data.classes || [];
  const choice = $("classChoice");
  choice.replaceChildren();
  for (const name of classes) choice.append(new Option(name, name));
  const typed = classes.length === 0;
  for (const id of ["classChoice", "classChoiceLabel"]) $(id).hidden = typed;
  for (const id of ["classTyped", "classTypedLabel"]) $(id).hidden = !typed;
  showStep("nameStep", "name");
}

async function submitName(event) {
  event.preventDefault();
  const name = $("name").value.trim();
  if (name === "") { showProblem("Введите фамилию и имя"); $("name").focus(); return; }
  const className = $("classTyped").hidden ? $("classChoice").value : $("classTyped").value.trim();
  const answer = await call("start", { code: $("code").value.trim(), name, class: className });
  if (answer.status !== 200) { showProblem(problemOf(answer)); $("name").focus(); return; }
  showProblem("");
  begin(answer.data);
}

// One control per question, each labelled with its own text.
function questionBlock(question, index) {
  const set = document.createElement("fieldset");
  const legend = document.createElement("legend");
  legend.textContent = (index + 1) + ". " + question.text;
  set.append(legend);
  const id = "q" + question.id;
  const addOption = (type, name, value, labelText, inputId) => {
    const row = document.createElement("div");
    row.className = "option";
    const input = document.createElement("input");
    input.type = type; input.name = name; input.value = value; input.id = inputId;
    const label = document.createElement("label");
    label.htmlFor = inputId; label.textContent = labelText;
    row.append(input, label);
    set.append(row);
    return input;
  };
  if (question.type === "ch") {
    if (question.multiple) {
      const hint = document.createElement("p");
      hint.className = "hint"; hint.textContent = "Выберите все верные ответы";
      set.append(hint);
    }
    question.options.forEach((option, i) =>
      addOption(question.multiple ? "checkbox" : "radio", id, option, option, id + "o" + i));
  } else if (question.type === "co") {
    question.left.forEach((left, i) => {
      const label = document.createElement("label");
      label.htmlFor = id + "l" + i; label.textContent = left;
      const select = document.createElement("select");
      select.id = id + "l" + i; select.dataset.left = String(i);
      select.append(new Option("— не выбрано —", ""));
      for (const right of question.right) select.append(new Option(right, right));
      set.append(label, select);
    });
  } else {
    const label = document.createElement("label");
    label.htmlFor = id + "t"; label.textContent = "Ваш ответ";
    const input = document.createElement("input");
    input.type = "text"; input.id = id + "t"; input.autocomplete = "off"; input.maxLength = 2000;
    set.append(label, input);
  }
  set.dataset.question = String(question.id);
  set.addEventListener("input", () => changed(question, set));
  set.addEventListener("change", () => changed(question, set));
  return set;
}

function answerOf(question, set) {
  if (question.type === "ch")
    return { chosen: [...set.querySelectorAll("input:checked")].map((input) => input.value) };
  if (question.type === "co")
    return { matched: [...set.querySelectorAll("select")].map((select) => select.value) };
  return { typed: set.querySelector("input").value };
}

function showAnswer(question, set, answer) {
  if (!answer) return;
  if (question.type === "ch") {
    for (const input of set.querySelectorAll("input"))
      input.checked = (answer.chosen || []).includes(input.value);
  } else if (question.type === "co") {
    set.querySelectorAll("select").forEach((select, i) => { select.value = (answer.matched || [])[i] || ""; });
  } else {
    set.querySelector("input").value = answer.typed || "";
  }
}

function given(answer) {
  if (!answer) return false;
  if (answer.chosen) return answer.chosen.length > 0;
  if (answer.matched) return answer.matched.some((item) => item !== "");
  return (answer.typed || "").trim() !== "";
}

function changed(question, set) {
  pending[question.id] = answerOf(question, set);
  writeStored(stored.pending, { token: view.token, answers: pending });
  $("saving").textContent = "Сохраняем ответы…";
  scheduleSend(sendAfterMs);
}

function scheduleSend(ms) {
  clearTimeout(sendTimer);
  sendTimer = setTimeout(sendPending, ms);
}

// Sends what is not yet confirmed; true when nothing is left unsent.
async function sendPending() {
  if (sending || !view) return false;
  const batch = { ...pending };
  if (Object.keys(batch).length === 0) return true;
  sending = true;
  const answer = await call("answers", { token: view.token, answers: batch });
  sending = false;
  if (answer.status === 200) {
    retries = 0;
    for (const id of Object.keys(batch))
      if (JSON.stringify(pending[id]) === JSON.stringify(batch[id])) delete pending[id];
    writeStored(stored.pending, { token: view.token, answers: pending });
    showProblem("");
    if (Object.keys(pending).length > 0) { scheduleSend(0); return false; }
    $("saving").textContent = "Все ответы сохранены";
    return true;
  }
  if (answer.status === 409 || answer.status === 404) {
    // Finished meanwhile (its time ran out) or gone: what the server holds is what counts.
    pending = {};
    writeStored(stored.pending, null);
    await reload();
    return false;
  }
  showProblem(problemOf(answer));
  $("saving").textContent = "Ответы ещё не сохранены на сервере";
  scheduleSend(retryMs[Math.min(retries++, retryMs.length - 1)]);
  return false;
}

function begin(attempt) {
  view = attempt;
  writeStored(stored.token, attempt.token);
  const kept = readStored(stored.pending, null);
  pending = kept && kept.token === attempt.token ? kept.answers || {} : {};
  if (attempt.finished) { showResult(attempt.result); return; }
  $("title").textContent = attempt.testName;
  $("pupil").textContent = attempt.pupil + ", " + attempt.class;
  const list = $("questions");
  list.replaceChildren();
  attempt.questions.forEach((question, index) => {
    const set = questionBlock(question, index);
    showAnswer(question, set, pending[question.id] || attempt.answers[question.id]);
    list.append(set);
  });
  startClock(attempt.secondsLeft);
  showStep("testStep", "title");
  if (Object.keys(pending).length > 0) scheduleSend(0);
  if (readStored(stored.finishing, null) === attempt.token) finishNow();
}

function startClock(seconds) {
  clearInterval(clock);
  const line = $("timeLeft");
  line.hidden = seconds === null || seconds === undefined;
  if (line.hidden) return;
  deadline = Date.now() + seconds * 1000;
  const tick = () => {
    const left = Math.max(0, Math.round((deadline - Date.now()) / 1000));
    const minutes = Math.floor(left / 60), rest = String(left % 60).padStart(2, "0");
    line.textContent = "Осталось времени: " + minutes + ":" + rest;
    if (left === 0) { clearInterval(clock); sendPending().then(reload); }
  };
  tick();
  clock = setInterval(tick, 1000);
}

function answeredCount() {
  return view.questions.filter((q) =>
    given(answerOf(q, document.querySelector('[data-question="' + q.id + '"]')))).length;
}

function askFinish(event) {
  event.preventDefault();
  const total = view.questions.length;
  $("confirmText").textContent = "Вы ответили на " + answeredCount() + " из " + total + " " +
    ofQuestions(total) + ". Завершить?";
  $("testStep").hidden = true;
  showStep("confirmStep", "confirmText");
}

// Sends every answer, then finishes; a lost answer is sent again, and a second press changes
// nothing, since the server finishes an attempt once.
async function finishNow() {
  $("confirmYes").disabled = true;
  writeStored(stored.finishing, view.token);
  for (;;) {
    const sent = await sendPending();
    if (!view || view.finished) return;
    if (sent || Object.keys(pending).length === 0) {
      const answer = await call("finish", { token: view.token });
      if (answer.status === 200 && answer.data.finished) { done(answer.data); return; }
      if (answer.status !== 0 && answer.status < 500) { showProblem(problemOf(answer)); break; }
      showProblem(problemOf(answer));
    }
    await new Promise((resolve) => setTimeout(resolve, retryMs[Math.min(retries++, retryMs.length - 1)]));
  }
  $("confirmYes").disabled = false;
}

function done(attempt) {
  view = attempt;
  pending = {};
  writeStored(stored.pending, null);
  writeStored(stored.finishing, null);
  clearInterval(clock);
  showResult(attempt.result);
}

function showResult(result) {
  showProblem("");
  $("grade").textContent = "Оценка: " + (result.grade || "—");
  const score = Number(result.score);
  $("points").textContent = "Набрано " + result.score + " " + points(score) + " из " + result.total;
  showStep("resultStep", "grade");
}

async function reload() {
  const token = readStored(stored.token, null);
  if (!token) { showStep("codeStep", null); return; }
  const answer = await call("attempt", { token });
  if (answer.status === 200) { begin(answer.data); return; }
  if (answer.status === 404) {
    writeStored(stored.token, null);
    writeStored(stored.pending, null);
    showStep("codeStep", "code");
    return;
  }
  showProblem(problemOf(answer));
  setTimeout(reload, retryMs[Math.min(retries++, retryMs.length - 1)]);
}

function again() {
  for (const key of Object.values(stored)) writeStored(key, null);
  view = null;
  $("title").textContent = "Тест";
  $("code").value = "";
  showStep("codeStep", "code");
}

document.addEventListener("DOMContentLoaded", () => {
  $("codeStep").addEventListener("submit", submitCode);
  $("nameStep").addEventListener("submit", submitName);
  $("testStep").addEventListener("submit", askFinish);
  $("confirmYes").addEventListener("click", finishNow);
  $("confirmNo").addEventListener("click", () => showStep("testStep", "finish"));
  $("again").addEventListener("click", again);
  window.addEventListener("online", () => scheduleSend(0));
  // The QR code on the teacher's projector carries the code: a pupil who scans it need not type it.
  const codeInAddress = new URLSearchParams(location.search).get("code");
  if (codeInAddress && /^[0-9]{6}$/.test(codeInAddress)) $("code").value = codeInAddress;
  reload();
});
