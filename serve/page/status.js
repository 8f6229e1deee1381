// The status page: reads /v1/devices and each device's status every few seconds and draws one
// panel per device. Only GET requests: the page changes nothing on the registers.
"use strict";

const REFRESH_MS = 5000;
const TOKEN_KEY = "korund-serve-token";

const METHOD_NAMES = {
  OpenDay: "Открытие смены",
  PrintReceipt: "Чек",
  PrintCorrectionReceipt: "Чек коррекции",
  PrintXReport: "X-отчёт",
  PrintZReport: "Закрытие смены (Z-отчёт)",
  Encash: "Внесение или выплата",
  PrintText: "Текст",
  PrintDocumentCopy: "Копия документа",
  PrintSettlementsCurrentStatus: "Отчёт о состоянии расчётов",
  PrintEGAISSubReport: "Документ ЕГАИС",
  OpenDrawer: "Открытие ящика",
  GetFPStateInfo: "Запрос состояния",
  GetCountersInfo: "Запрос счётчиков",
  GetLastDocInfo: "Последний документ",
  CheckUnsentDocuments: "Неотправленные документы",
  GetDateTime: "Запрос времени",
  SetDateTime: "Установка времени",
};

function token() {
  const hash = new URLSearchParams(location.hash.slice(1));
  if (hash.get("token")) {
    sessionStorage.setItem(TOKEN_KEY, hash.get("token"));
    history.replaceState(null, "", location.pathname);
  }
  return sessionStorage.getItem(TOKEN_KEY) || "";
}

class Unauthorized extends Error {}

async function getJson(path) {
  const headers = { Accept: "application/json" };
  const t = token();
  if (t) headers.Authorization = "Bearer " + t;
  const response = await fetch(path, { headers, cache: "no-store" });
  if (response.status === 401) throw new Unauthorized();
  const body = await response.json();
  if (!response.ok) throw new Error(body.detail || body.title || "HTTP " + response.status);
  return body;
}

// "YYYY-MM-DDTHH:MM:SS" (the register's local time) as "DD.MM.YYYY HH:MM".
function dateText(iso) {
  if (!iso) return "—";
  return `${iso.slice(8, 10)}.${iso.slice(5, 7)}.${iso.slice(0, 4)} ${iso.slice(11, 16)}`;
}

// Seconds as "12 с" or "3 мин 05 с".
function durationText(seconds) {
  if (seconds < 60) return `${seconds} с`;
  return `${Math.floor(seconds / 60)} мин ${String(seconds % 60).padStart(2, "0")} с`;
}

function el(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined && text !== null) node.textContent = String(text);
  return node;
}

function badge(text, tone) {
  return el("span", "badge " + tone, text);
}

function fact(list, label, value, name) {
  const dt = el("dt", "", label);
  const dd = el("dd");
  if (name) dd.dataset.fact = name;
  if (value instanceof Node) dd.append(value);
  else dd.textContent = value;
  list.append(dt, dd);
}

const LINK = {
  ok: ["На связи", "good"],
  unreachable: ["Нет связи с кассой", "bad"],
  error: ["Ошибка драйвера кассы", "bad"],
  unknown: ["Нет данных", "neutral"],
};
const SHIFT = {
  open: ["Открыта", "good"],
  closed: ["Закрыта", "neutral"],
  over_24h: ["Открыта больше 24 часов — закройте смену", "critical"],
};

function unsentView(unsent, error) {
  if (!unsent) return badge(error ? "Не прочитано: " + error : "Нет данных", error ? "bad" : "neutral");
  if (unsent.count === 0) return badge("Все документы переданы в ОФД", "good");
  const tone = unsent.level === "ok" ? "good" : unsent.level;
  // The register tells the day of the oldest document, not its time.
  const text = `${unsent.count} шт., старейший от ${dateText(unsent.oldest).slice(0, 10)}` +
    ` (${Math.floor(unsent.age_days)} дн.)`;
  const box = el("span");
  box.append(badge(text, tone));
  if (unsent.level === "warning")
    box.append(el("div", "muted", `Документы не уходят в ОФД больше ${unsent.warning_days} дн.: проверьте связь кассы с интернетом.`));
  if (unsent.level === "critical")
    box.append(el("div", "muted", "Скоро касса перестанет пробивать чеки: срочно восстановите передачу в ОФД."));
  return box;
}

function outcome(job) {
  if (job.state === "queued") return badge("В очереди", "neutral");
  if (job.state === "running") return badge("Выполняется", "warning");
  if (job.state === "failed") return badge("Не выполнено", "bad");
  return job.result ? badge("Выполнено", "good") : badge("Ошибка", "bad");
}

const RECEIPT_METHODS = ["PrintReceipt", "PrintCorrectionReceipt"];

function numbersText(method, n) {
  const parts = [];
  if (n.shift !== null) parts.push(`смена ${n.shift}`);
  if (n.receipt !== null && RECEIPT_METHODS.includes(method)) parts.push(`чек ${n.receipt}`);
  if (n.document !== null) parts.push(`ФД ${n.document}`);
  return parts.join(", ");
}

function jobItem(job) {
  const li = el("li", "job");
  li.dataset.method = job.method;
  li.dataset.state = job.state;
  li.append(el("span", "time", dateText(job.time).slice(11) || "—"));
  const what = el("span", "what", METHOD_NAMES[job.method] || job.method);
  if (METHOD_NAMES[job.method]) what.append(" ", el("small", "", job.method));
  li.append(what);
  const result = el("span", "outcome");
  result.append(outcome(job));
  li.append(result);
  if (job.numbers) {
    li.dataset.document = job.numbers.document ?? "";
    li.dataset.receipt = job.numbers.receipt ?? "";
    li.append(el("span", "numbers", numbersText(job.method, job.numbers)));
  }
  if (job.settled) {
    li.dataset.settled = "true";
    li.append(el("span", "numbers", "Итог сверен с ФН после перезапуска службы"));
  }
  if (job.check) {
    li.dataset.check = "true";
    li.append(el("span", "check", job.unrecorded
      ? "Проверьте кассу: исход не записан в журнал службы"
      : "Проверьте кассу: неизвестно, пробит ли этот документ"));
  }
  if (job.description && !job.result) li.append(el("span", "detail", job.description));
  return li;
}

function panel(device, status) {
  const section = el("section", "device");
  section.dataset.device = device.id;
  if (!status) {
    section.dataset.link = "unknown";
    section.append(el("h2", "", device.id), el("p", "empty", "Состояние не получено"));
    return section;
  }
  section.dataset.link = status.link;
  section.dataset.shift = status.shift || "";
  section.dataset.unsentLevel = status.unsent ? status.unsent.level : "";
  section.dataset.paper = status.paper || "";
  section.dataset.cover = status.cover || "";

  const title = el("h2", "", "Касса " + device.id);
  title.append(el("span", "muted", status.port + (status.serial_number ? ", № " + status.serial_number : "")));
  section.append(title);
  if (status.paused) {
    section.dataset.paused = "true";
    section.append(el("p", "paused", "Касса приостановлена: " + status.paused));
  }

  const facts = el("dl", "facts");
  const [linkText, linkTone] = LINK[status.link] || LINK.unknown;
  const link = el("span");
  link.append(badge(linkText, linkTone));
  if (status.busy) link.append(" ", el("span", "muted", "касса занята документом, показано прошлое состояние"));
  if (status.link !== "ok" && status.link_error) link.append(el("div", "muted", status.link_error));
  fact(facts, "Связь", link, "link");
  if (status.running) {
    const r = status.running;
    const running = el("span");
    running.append(badge(METHOD_NAMES[r.method] || r.method, "warning"),
      " ", el("span", "muted", `идёт ${durationText(r.elapsed_seconds)}, с ${dateText(r.since).slice(11)}`));
    fact(facts, "Выполняется", running, "running");
  }
  if (status.link === "ok") {
    const [shiftText, shiftTone] = SHIFT[status.shift] || ["Нет данных", "neutral"];
    fact(facts, "Смена", badge(shiftText, shiftTone), "shift");
    fact(facts, "Не переданы в ОФД", unsentView(status.unsent, status.unsent_error), "unsent");
    fact(facts, "Бумага", status.paper === "out" ? badge("Закончилась", "bad") : badge("Есть", "good"), "paper");
    fact(facts, "Крышка", status.cover === "open" ? badge("Открыта", "bad") : badge("Закрыта", "good"), "cover");
    if (status.document_open) fact(facts, "Документ", badge("Открыт незакрытый документ", "warning"), "document");
  }
  if (status.last_error !== status.link_error || status.link === "ok")
    fact(facts, "Последняя ошибка", status.last_error || "нет", "last-error");
  section.append(facts);

  const jobs = el("div", "jobs");
  jobs.append(el("h3", "", "Последние задания"));
  if (status.jobs.length === 0) jobs.append(el("p", "empty", "Заданий ещё не было"));
  else {
    const list = el("ol");
    for (const job of status.jobs) list.append(jobItem(job));
    jobs.append(list);
  }
  section.append(jobs);
  section.append(el("p", "muted", "Проверено: " + (status.read_at ? dateText(status.read_at) : "—")));
  return section;
}

async function refresh() {
  const error = document.getElementById("page-error");
  try {
    const devices = await getJson("/v1/devices");
    const statuses = await Promise.all(devices.map((d) =>
      getJson("/v1/devices/" + encodeURIComponent(d.id) + "/status").catch((e) => {
        if (e instanceof Unauthorized) throw e;
        return null;
      })));
    document.getElementById("devices").replaceChildren(
      ...devices.map((d, i) => panel(d, statuses[i])));
    if (devices.length === 0) document.getElementById("devices").append(el("p", "empty", "Касс в настройках службы нет"));
    document.getElementById("token-form").hidden = true;
    error.hidden = true;
    document.getElementById("updated").textContent =
      "Обновлено в " + new Date().toLocaleTimeString("ru-RU");
  } catch (e) {
    if (e instanceof Unauthorized) {
      document.getElementById("token-form").hidden = false;
      document.getElementById("updated").textContent = "Нужен ключ доступа";
    } else {
      error.textContent = "Служба недоступна: " + e.message;
      error.hidden = false;
    }
  }
  setTimeout(refresh, REFRESH_MS);
}

document.getElementById("token-form").addEventListener("submit", (event) => {
  event.preventDefault();
  sessionStorage.setItem(TOKEN_KEY, document.getElementById("token").value.trim());
  document.getElementById("token-form").hidden = true;
});

refresh();
