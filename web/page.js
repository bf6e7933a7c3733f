"use strict";
// The page: a module in; the converter's console text, music.asm and the report out. Both
// programs run in a worker, so that a long song never freezes the page. The worker is made from
// the converter's script and workerMain below, already loaded, so nothing is fetched for it and
// the page works opened from disk as well as from a server.

// Runs in the worker: one conversion and one report for each module the page sends, of the module
// prepared first where asked.
function workerMain() {
  // The module could not be prepared: its error line is the result.
  class PrepareRefused extends Error {}

  // Where page_entry.cpp sends a text.
  const CONSOLE_TEXT = 0;
  const ASM_CHUNK = 1;
  const REPORT_TEXT = 2;
  const PREPARE_TEXT = 3;
  const PREPARED_CHUNK = 4;
  const REPORT_JSON = 5;
  // The chunks of music.asm are gathered into Blobs of about this size, so that a long text rests
  // with the browser in a few parts instead of in the worker's memory.
  const BLOB_PART_BYTES = 8 << 20;

  let moduleBytes = new Uint8Array(0);
  let texts = [];
  let chunks = [];
  let chunkBytes = 0;
  let parts = [];
  let preparedChunks = [];
  const decoder = new TextDecoder();

  function dropAsmText() {
    chunks = [];
    chunkBytes = 0;
    parts = [];
  }

  // Compiled at once, the factory hands back the converter itself rather than a promise of it.
  const converter = Promise.resolve(createXm2tarvelin({
    readModule(offset, into) {
      const bytes = moduleBytes.subarray(offset, offset + into.length);
      into.set(bytes);
      return bytes.length;
    },
    takeText(kind, bytes) {
      if (kind === PREPARED_CHUNK) {
        preparedChunks.push(bytes.slice());
        return;
      }
      if (kind !== ASM_CHUNK) {
        texts[kind] += decoder.decode(bytes);
        return;
      }
      chunks.push(bytes.slice());
      chunkBytes += bytes.length;
      if (chunkBytes >= BLOB_PART_BYTES) {
        parts.push(new Blob(chunks));
        chunks = [];
        chunkBytes = 0;
      }
    },
    dropAsmText,
  }));
  converter.then(
    () => postMessage({ ready: true }),
    (error) => postMessage({ broken: String(error) }));

  // Prepares the module in place, as xm2tarvelin-prepare does: what it did goes to the page, and
  // the prepared module is the one converted and reported on. False when it could not be.
  function prepare(wasm, name, result) {
    preparedChunks = [];
    const prepared = wasm.ccall("xm2t_prepare", "number", ["number", "string"],
                                [moduleBytes.length, name]);
    if (prepared) {
      result.prepared = new Blob(preparedChunks, { type: "application/octet-stream" });
      moduleBytes = new Uint8Array(preparedChunks.reduce((sum, chunk) => sum + chunk.length, 0));
      let at = 0;
      for (const chunk of preparedChunks) {
        moduleBytes.set(chunk, at);
        at += chunk.length;
      }
    }
    preparedChunks = [];
    return prepared;
  }

  // What the converter and the report say of the module as it is, which preparing refused: for
  // the composer's advice only, so nothing of it is shown as the run's own.
  function tryAsItIs(wasm, duty, result) {
    result.asIsConverts = wasm.ccall("xm2t_convert", "number", ["number", "string", "number"],
                                     [moduleBytes.length, duty, 0]) === 0;
    wasm.ccall("xm2t_report", "number", ["number", "string", "number"],
               [moduleBytes.length, duty, 0]);
    result.asIsConsole = texts[CONSOLE_TEXT];
    result.asIsReport = texts[REPORT_TEXT];
    texts[CONSOLE_TEXT] = "";
    texts[REPORT_TEXT] = "";
    dropAsmText();
  }

  onmessage = async (event) => {
    const { id, module, duty, verbose, name, prepareFirst } = event.data;
    const wasm = await converter;
    moduleBytes = new Uint8Array(module);
    texts = ["", "", "", "", "", ""];
    dropAsmText();
    const result = { id, exitStatus: -1, asm: null, refused: "", prepared: null,
                     asIsConsole: "", asIsReport: "", asIsConverts: false,
                     dutyRead: wasm.ccall("xm2t_duty", "number", ["string"], [duty]) };
    try {
      if (prepareFirst && !prepare(wasm, name, result)) {
        tryAsItIs(wasm, duty, result);
        throw new PrepareRefused();
      }
      result.exitStatus = wasm.ccall("xm2t_convert", "number", ["number", "string", "number"],
                                     [moduleBytes.length, duty, verbose ? 1 : 0]);
      if (result.exitStatus === 0) {
        result.asm = new Blob(parts.concat(chunks), { type: "text/plain" });
      }
      wasm.ccall("xm2t_report", "number", ["number", "string", "number"],
                 [moduleBytes.length, duty, 0]);
      wasm.ccall("xm2t_report", "number", ["number", "string", "number"],
                 [moduleBytes.length, duty, 1]);
    } catch (error) {
      result.exitStatus = -1;
      result.asm = null;
      // Out of memory, most likely: this browser cannot hold what the program would write.
      if (!(error instanceof PrepareRefused)) result.refused = String(error && error.message || error);
    }
    result.console = texts[CONSOLE_TEXT];
    result.report = texts[REPORT_TEXT];
    result.prepareText = texts[PREPARE_TEXT];
    result.reportJson = texts[REPORT_JSON];
    moduleBytes = new Uint8Array(0);
    dropAsmText();
    postMessage(result);
  };
}

const page = {
  body: document.body,
  dropZone: document.getElementById("drop-zone"),
  moduleInput: document.getElementById("module"),
  chosen: document.getElementById("chosen"),
  open: document.getElementById("open"),
  again: document.getElementById("again"),
  advice: document.getElementById("advice"),
  duty: document.getElementById("duty"),
  dutyProblem: document.getElementById("duty-problem"),
  verbose: document.getElementById("verbose"),
  prepare: document.getElementById("prepare"),
  prepared: document.getElementById("prepared"),
  preparedText: document.getElementById("prepared-text"),
  savePrepared: document.getElementById("save-prepared"),
  status: document.getElementById("status"),
  console: document.getElementById("console"),
  save: document.getElementById("save"),
  copyAsm: document.getElementById("copy-asm"),
  copyConsole: document.getElementById("copy-console"),
  copyReport: document.getElementById("copy-report"),
  copied: document.getElementById("copied"),
  report: document.getElementById("report"),
};

let worker = null;
let workerBusy = false;
let moduleFile = null;
// Where the browser offers file handles, the module's: read afresh for every conversion, so that
// a module saved again from the tracker converts again without being chosen again.
let moduleHandle = null;
let runId = 0;
let runStarted = 0;
let asmBlob = null;
let preparedBlob = null;
// Said before the status of the next result: how the module came (several files dropped).
let moduleNote = "";
// A duty being typed is applied once the typing pauses this long, or the field is left.
const DUTY_PAUSE_MS = 600;
let dutyTimer = 0;

function showStatus(text, outcome) {
  page.status.textContent = text;
  page.body.dataset.outcome = outcome;
}

function startWorker() {
  if (typeof createXm2tarvelin !== "function") {
    showStatus("The converter could not be loaded: xm2tarvelin.js is missing beside this page.",
               "error");
    return;
  }
  // The converter's factory refers to the folder of its script, which a worker made from text
  // does not have; it needs none, having the WebAssembly inside.
  const source = `"use strict";\nvar _scriptDir;\nvar createXm2tarvelin = ${createXm2tarvelin};\n` +
                 `(${workerMain})();\n`;
  const url = URL.createObjectURL(new Blob([source], { type: "text/javascript" }));
  worker = new Worker(url);
  URL.revokeObjectURL(url);
  workerBusy = false;
  worker.onmessage = (event) => takeResult(event.data);
  worker.onerror = (event) => {
    showStatus(`The converter failed in this browser: ${event.message}`, "error");
    page.body.dataset.state = "broken";
  };
}

function takeResult(message) {
  if (message.ready) {
    page.body.dataset.readyMs = String(Math.round(performance.now()));
    if (page.body.dataset.state === "loading") {
      page.body.dataset.state = "ready";
      showStatus("Choose a module, or drop one on this page.", "none");
    }
    return;
  }
  if (message.broken) {
    showStatus(`The converter could not start in this browser: ${message.broken}`, "error");
    page.body.dataset.state = "broken";
    return;
  }
  if (message.id !== runId) return;
  workerBusy = false;
  page.console.textContent = message.console;
  page.report.textContent = message.report;
  asmBlob = message.asm;
  page.save.disabled = asmBlob === null;
  page.copyAsm.disabled = asmBlob === null;
  page.copyConsole.disabled = message.console === "";
  page.copyReport.disabled = message.report === "";
  page.copied.textContent = "";
  preparedBlob = message.prepared;
  page.preparedText.textContent = message.prepareText;
  page.savePrepared.disabled = preparedBlob === null;
  showDutyProblem(message.console.endsWith(DUTY_REFUSED), message.dutyRead);
  const prepareRefused = page.prepare.checked && !preparedBlob && !message.refused;
  page.advice.textContent = !prepareRefused ? advice(message.console, message.report)
    : message.asIsConverts ? UNTICK_TO_CONVERT
    : advice(message.asIsConsole, message.asIsReport);
  const report = pictures.draw(message.reportJson);
  const took = Math.round(performance.now() - runStarted);
  if (asmBlob) {
    const size = report && report.size ? `the song takes ${report.size.bytes.toLocaleString("en")} ` +
                                         "bytes once assembled; " : "";
    showStatus(`${moduleNote}${moduleFile.name}: ${size}music.asm is ready to save ` +
               `(${asmBlob.size.toLocaleString("en")} bytes of text, converted in ${took} ms).`,
               "success");
  } else if (prepareRefused) {
    showStatus(`${moduleNote}${moduleFile.name}: not prepared, nor converted (see what ` +
               "preparing says).", "error");
  } else if (message.refused) {
    showStatus(`${moduleNote}${moduleFile.name} is too large for this browser to convert ` +
               `(${message.refused}); the xm2tarvelin program converts it.`, "error");
    startWorker();
  } else {
    showStatus(`${moduleNote}${moduleFile.name}: no music.asm, the converter stopped with an ` +
               "error (see the console).", "error");
  }
  endRun(message.id, took);
}

function endRun(id, took) {
  page.body.dataset.tookMs = String(took);
  page.body.dataset.run = String(id);
  page.body.dataset.state = "done";
}

// What to do in the tracker about the converter's error, in a composer's words; "" for none.
function advice(consoleText, reportText) {
  const line = consoleText.trimEnd().split("\n").pop() || "";
  let found;
  if ((found = /^Error: Invalid note (\d+) in pattern (\d+), row (\d+), channel (\d+)/.exec(line))) {
    return `In the tracker, pattern ${found[2]}, row ${found[3]} (counted from 0), channel ` +
           `${found[4]} holds ${found[1]}, which is no note: clear that cell and save again.`;
  }
  if ((found = /^Error: XM has (\d+) channels instead of 4/.exec(line))) {
    return `The player has four channels, the module ${found[1]}: keep four channels in the ` +
           "tracker (delete the others) and save again.";
  }
  if (/^Error: Obsolete XM version/.test(line)) {
    // The converter reads a file that ends before its version as an old one; the report tells.
    if (/^Error: Unexpected end/m.test(reportText)) return CUT_SHORT;
    return / is not an XM module: /.test(reportText)
      ? "This is no XM module (a MOD, or another format): load it in the tracker and save it " +
        "as XM."
      : "An XM module from an older tracker: load it in the tracker and save it again as XM.";
  }
  if (/^Error: (Unexpected end|Could not read music\.xm|Pattern \d+ data is corrupt)/.test(line)) {
    return CUT_SHORT;
  }
  return "";
}

const CUT_SHORT = "The file is cut short or damaged: save the module again from the tracker.";
// Preparing refused a module that the converter takes as it is.
const UNTICK_TO_CONVERT = "Preparing stops at what it says above, but the converter takes the " +
                          "module as it is: untick “Play as in the tracker” to convert it " +
                          "unprepared.";

// The converter's own line for a duty it cannot read.
const DUTY_REFUSED = "Error: Invalid argument for global duty setting.\n";

// A refused duty, or one the converter reads otherwise than it was typed ("300" as 44, "24.5" as
// 24): what it was read as.
function showDutyProblem(refused, read) {
  const typed = page.duty.value.trim();
  page.duty.setAttribute("aria-invalid", refused ? "true" : "false");
  page.dutyProblem.textContent = refused
    ? "Not a duty: give a decimal number whose value is not 0, such as 24, or leave it empty."
    : typed && String(read) !== typed ? `Read as ${read} (#${read.toString(16)}), as the converter reads it.`
    : "";
}

// The chosen file could not be read (changed or gone since it was chosen, or larger than this
// browser reads at once): say so, and make choosing it again work.
function moduleUnreadable(id, error) {
  const name = moduleFile.name;
  moduleFile = null;
  moduleHandle = null;
  page.again.disabled = true;
  page.moduleInput.value = "";
  page.chosen.textContent = "";
  page.console.textContent = "";
  page.report.textContent = "";
  showStatus(`Could not read ${name} (${error && error.name || error}): it has changed or ` +
             "gone since it was chosen, or it is too large for this browser. Choose it again.",
             "error");
  endRun(id, Math.round(performance.now() - runStarted));
}

async function convert() {
  if (!moduleFile || !worker) return;
  const id = ++runId;
  runStarted = performance.now();
  page.body.dataset.state = "converting";
  page.save.disabled = true;
  asmBlob = null;
  page.savePrepared.disabled = true;
  preparedBlob = null;
  page.copyAsm.disabled = true;
  showStatus(`${page.prepare.checked ? "Preparing and converting" : "Converting"} ` +
             `${moduleFile.name}…`, "none");
  let module;
  try {
    if (moduleHandle) moduleFile = await moduleHandle.getFile();
    module = await moduleFile.arrayBuffer();
  } catch (error) {
    if (id === runId) moduleUnreadable(id, error);
    return;
  }
  if (id !== runId) return;
  // A run still going is for a module or settings no longer wanted.
  if (workerBusy) {
    worker.terminate();
    startWorker();
  }
  workerBusy = true;
  worker.postMessage({ id, module, duty: page.duty.value, verbose: page.verbose.checked,
                       name: moduleFile.name, prepareFirst: page.prepare.checked }, [module]);
}

function chooseModule(files, handle = null) {
  if (files.length === 0) return;
  moduleFile = files[0];
  moduleHandle = handle;
  page.again.disabled = false;
  // The input is emptied below, so that the same file can be chosen again: the name shows here.
  page.chosen.textContent = `Chosen: ${moduleFile.name}`;
  moduleNote = files.length > 1
    ? `${files.length} files dropped; one module is converted at a time, this one. `
    : "";
  // The file is held from here; an empty input lets the same file be chosen again, which a
  // browser requires once the file has changed on disk.
  page.moduleInput.value = "";
  convert();
}

// Opens the module through a file handle (the page's own seam for the browser's file picker).
async function openModule() {
  let handles;
  try {
    handles = await window.showOpenFilePicker({ id: "xm2tarvelin-module" });
  } catch (error) {
    return;  // the picker was closed
  }
  if (!handles || handles.length === 0) return;
  try {
    chooseModule([await handles[0].getFile()], handles[0]);
  } catch (error) {
    showStatus(`Could not read the module (${error && error.name || error}).`, "error");
  }
}

// The duty and the verbose setting, kept by this browser from one visit to the next.
const SETTINGS_KEY = "xm2tarvelin.settings";

function saveSettings() {
  try {
    localStorage.setItem(SETTINGS_KEY, JSON.stringify({
      duty: page.duty.value,
      verbose: page.verbose.checked,
      prepare: page.prepare.checked,
    }));
  } catch (error) {
    // Storage may be off; the settings then last as long as the page.
  }
}

function restoreSettings() {
  try {
    const saved = JSON.parse(localStorage.getItem(SETTINGS_KEY) || "null");
    if (!saved) return;
    page.duty.value = typeof saved.duty === "string" ? saved.duty : "";
    page.verbose.checked = saved.verbose === true;
    page.prepare.checked = saved.prepare === true;
  } catch (error) {
    // Nothing kept, or nothing readable: the defaults stand.
  }
}

function applyDutySoon() {
  saveSettings();
  clearTimeout(dutyTimer);
  dutyTimer = setTimeout(convert, DUTY_PAUSE_MS);
}

function applyDutyNow() {
  saveSettings();
  clearTimeout(dutyTimer);
  convert();
}

function saveBlob(blob, name) {
  if (!blob) return;
  const url = URL.createObjectURL(blob);
  const link = document.createElement("a");
  link.href = url;
  link.download = name;
  document.body.append(link);
  link.click();
  link.remove();
  // The download has taken the bytes long before then.
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}

page.moduleInput.addEventListener("change", () => chooseModule([...page.moduleInput.files]));
page.duty.addEventListener("input", applyDutySoon);
page.duty.addEventListener("change", applyDutyNow);
page.verbose.addEventListener("change", () => {
  saveSettings();
  convert();
});
page.save.addEventListener("click", () => saveBlob(asmBlob, "music.asm"));

// Puts `text` on the clipboard, and says so beside the buttons.
async function copy(text, what) {
  try {
    await navigator.clipboard.writeText(await text);
    page.copied.textContent = `Copied ${what}.`;
  } catch (error) {
    page.copied.textContent = `Could not copy ${what} (${error && error.name || error}).`;
  }
}

page.copyAsm.addEventListener("click", () => asmBlob && copy(asmBlob.text(), "music.asm"));
page.copyConsole.addEventListener("click", () => copy(page.console.textContent, "the console text"));
page.copyReport.addEventListener("click", () => copy(page.report.textContent, "the report"));
page.savePrepared.addEventListener("click", () => saveBlob(preparedBlob, "music.xm"));
page.prepare.addEventListener("change", () => {
  saveSettings();
  showPrepared();
  convert();
});
page.again.addEventListener("click", convert);
page.open.addEventListener("click", openModule);
page.open.hidden = typeof window.showOpenFilePicker !== "function";

// A module dropped anywhere on the page is taken, not opened by the browser.
document.addEventListener("dragover", (event) => {
  event.preventDefault();
  page.dropZone.classList.add("dragging");
});
document.addEventListener("dragleave", (event) => {
  if (event.relatedTarget === null) page.dropZone.classList.remove("dragging");
});
document.addEventListener("drop", (event) => {
  event.preventDefault();
  page.dropZone.classList.remove("dragging");
  chooseModule([...event.dataTransfer.files]);
});

// What preparing did shows only while the box is ticked.
function showPrepared() {
  page.prepared.hidden = !page.prepare.checked;
}

restoreSettings();
showPrepared();
startWorker();
