#!/usr/bin/python3
"""Drives the browser page in headless Chromium and compares, byte for byte, what it shows and
saves with what the programs print and write for the same module and arguments.

    page_test.py SITE PROGRAMS MODULES            the tests; exits 1 on any failure
    page_test.py SITE PROGRAMS MODULES --bench N  the page's size and speed, medians of N loads
    page_test.py SITE PROGRAMS MODULES --screenshots DIR
                                                  the page after converting the example with the
                                                  prepare box ticked, 360 and 1280 px wide, light
                                                  and dark, as PNG files in DIR

SITE is the built page (build-web/site), PROGRAMS the folder of xm2tarvelin, xm2tarvelin-report
and xm2tarvelin-prepare, MODULES the folder make_page_modules wrote.
"""
import base64
import functools
import hashlib
import http.server
import json
import os
import pathlib
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

from selenium import webdriver
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.chrome.service import Service as ChromeService
from selenium.webdriver.common.action_chains import ActionChains

# Duty texts as a composer may type them: none, decimal, negative, and not a number.
DUTIES = ["", "24", "-5", "abc"]
# Modules tried with every duty, verbose off and on; the tallest only once, for its size.
MODULES = ["example", "typical", "largest", "truncated", "unstored", "invalid-note", "not-xm"]
WAIT_SECONDS = 120


class Failures:
    def __init__(self):
        self.count = 0
        self.checks = 0

    def check(self, ok, what):
        self.checks += 1
        if not ok:
            self.count += 1
            print(f"FAILED: {what}", flush=True)


def serve(site):
    """Serves SITE on a free port of the loopback address; returns the server and its origin."""
    handler = functools.partial(QuietHandler, directory=str(site))
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server, f"http://127.0.0.1:{server.server_address[1]}"


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def browser(downloads):
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                     "--window-size=1024,900"):
        options.add_argument(argument)
    options.add_experimental_option("prefs", {
        "download.default_directory": str(downloads),
        "download.prompt_for_download": False,
    })
    options.set_capability("goog:loggingPrefs", {"performance": "ALL", "browser": "ALL"})
    service = ChromeService(executable_path="/usr/bin/chromedriver")
    driver = webdriver.Chrome(options=options, service=service)
    driver.execute_cdp_cmd("Browser.setDownloadBehavior",
                           {"behavior": "allow", "downloadPath": str(downloads)})
    return driver


def wait_for(driver, script, what):
    deadline = time.monotonic() + WAIT_SECONDS
    while time.monotonic() < deadline:
        value = driver.execute_script(script)
        if value:
            return value
        time.sleep(0.02)
    raise TimeoutError(f"the page never got to: {what}")


def open_page(driver, url):
    driver.get(url)
    wait_for(driver, "return document.body.dataset.state === 'ready'", "ready")


def run_page(driver, module_path, duty, verbose, new_module):
    """Sets the options and runs the page's conversion; returns console, report, saved or None."""
    driver.execute_script(
        "document.getElementById('duty').value = arguments[0];"
        "document.getElementById('verbose').checked = arguments[1];", duty, verbose)
    before = int(driver.execute_script("return Number(document.body.dataset.run || 0)"))
    if new_module:
        driver.find_element(By.ID, "module").send_keys(str(module_path))
    else:
        # As when the field is left: the duty applies at once.
        driver.execute_script(
            "document.getElementById('duty').dispatchEvent(new Event('change'))")
    wait_for(driver, f"return document.body.dataset.state === 'done' && "
                     f"Number(document.body.dataset.run) > {before}", "a conversion's end")
    text = driver.execute_script(
        "return [document.getElementById('console').textContent,"
        " document.getElementById('report').textContent,"
        " document.getElementById('save').disabled]")
    return text[0], text[1], not text[2]


def save(driver, downloads, button="save", name="music.asm"):
    for old in downloads.iterdir():
        old.unlink()
    driver.find_element(By.ID, button).click()
    target = downloads / name
    deadline = time.monotonic() + WAIT_SECONDS
    while time.monotonic() < deadline:
        if target.exists() and not any(p.suffix == ".crdownload" for p in downloads.iterdir()):
            return target.read_bytes()
        time.sleep(0.05)
    raise TimeoutError(f"{name} was never saved")


def run_programs(programs, module_path, duty, verbose):
    """What the programs print and write: console, exit status, music.asm or None, report."""
    with tempfile.TemporaryDirectory() as work:
        shutil.copy(module_path, os.path.join(work, "music.xm"))
        args = ([duty] if duty else []) + (["-v"] if verbose else [])
        converted = subprocess.run([str(programs / "xm2tarvelin"), *args], cwd=work,
                                   capture_output=True)
        asm = None
        if converted.returncode == 0:
            asm = pathlib.Path(work, "music.asm").read_bytes()
        report_args = (["-d", duty] if duty else []) + ["music.xm"]
        reported = subprocess.run([str(programs / "xm2tarvelin-report"), *report_args], cwd=work,
                                  capture_output=True)
        # A duty the report refuses is said on standard error; the page shows it in its place.
        report = reported.stdout if reported.returncode != 2 else reported.stderr
        return converted.stdout.decode(), converted.returncode, asm, report.decode()


def compare(failures, driver, downloads, programs, module_path, duty, verbose, new_module):
    name = f"{module_path.stem}, duty {duty!r}, verbose {verbose}"
    console, report, can_save = run_page(driver, module_path, duty, verbose, new_module)
    expected_console, status, expected_asm, expected_report = run_programs(
        programs, module_path, duty, verbose)
    failures.check(console == expected_console,
                   f"{name}: console {console!r}, expected {expected_console!r}")
    failures.check(report == expected_report,
                   f"{name}: report {report!r}, expected {expected_report!r}")
    failures.check(can_save == (status == 0),
                   f"{name}: save offered {can_save} after exit status {status}")
    if can_save and expected_asm is not None:
        saved = save(driver, downloads)
        failures.check(saved == expected_asm,
                       f"{name}: saved music.asm of {len(saved)} bytes differs from the "
                       f"program's {len(expected_asm)}")


def runs(driver):
    return int(driver.execute_script("return Number(document.body.dataset.run || 0)"))


def wait_for_run(driver, after):
    wait_for(driver, f"return document.body.dataset.state === 'done' && "
                     f"Number(document.body.dataset.run) > {after}", "a conversion's end")


def page_state(driver):
    return driver.execute_script(
        "return {status: document.getElementById('status').textContent,"
        " console: document.getElementById('console').textContent,"
        " input: document.getElementById('module').value,"
        " canSave: !document.getElementById('save').disabled,"
        " invalid: document.getElementById('duty').getAttribute('aria-invalid'),"
        " problem: document.getElementById('duty-problem').textContent}")


def choose(driver, path):
    before = runs(driver)
    driver.find_element(By.ID, "module").send_keys(str(path))
    wait_for_run(driver, before)
    return page_state(driver)


def apply_duty(driver, duty):
    before = runs(driver)
    driver.execute_script("const duty = document.getElementById('duty');"
                          "duty.value = arguments[0];"
                          "duty.dispatchEvent(new Event('change'));", duty)
    wait_for_run(driver, before)
    return page_state(driver)


def check_composer_loop(failures, driver, programs, modules):
    """Saving the module again from the tracker, choosing it again, dropping two, typing a duty."""
    failures.check(driver.execute_script("return document.getElementById('module').accept") == "",
                   "the file input hides files by name")
    work = pathlib.Path(tempfile.mkdtemp())
    try:
        song = work / "song.xm"
        shutil.copy(modules / "example.xm", song)
        apply_duty(driver, "")
        state = choose(driver, song)
        failures.check(state["canSave"] and state["input"] == "",
                       f"after choosing: {state}")
        state = choose(driver, song)
        failures.check(state["canSave"], f"the same file chosen again: {state}")
        # Saved again from the tracker: the browser no longer reads the file it was given.
        shutil.copy(modules / "typical.xm", song)
        state = apply_duty(driver, "24")
        failures.check("Could not read song.xm" in state["status"] and
                       "Choose it again" in state["status"] and not state["canSave"] and
                       state["input"] == "", f"a module changed on disk: {state}")
        state = choose(driver, song)
        expected_console = run_programs(programs, song, "24", False)[0]
        failures.check(state["console"] == expected_console and state["canSave"],
                       f"the changed module chosen again: {state}")
        song.unlink()
        state = apply_duty(driver, "")
        failures.check("Could not read song.xm" in state["status"], f"a module gone: {state}")
        # Two files dropped: the first is converted, and the status says so.
        before = runs(driver)
        driver.execute_script(
            "const bytes = new Uint8Array(arguments[0]);"
            "const files = new DataTransfer();"
            "files.items.add(new File([bytes], 'first.xm'));"
            "files.items.add(new File([bytes], 'second.xm'));"
            "document.dispatchEvent(new DragEvent('drop', {dataTransfer: files}));",
            list((modules / "example.xm").read_bytes()))
        wait_for_run(driver, before)
        state = page_state(driver)
        failures.check(state["status"].startswith(
            "2 files dropped; one module is converted at a time, this one. first.xm:"),
            f"two files dropped: {state['status']!r}")
        # A duty typed key by key applies once, when the typing pauses, and "-" alone never.
        before = runs(driver)
        field = driver.find_element(By.ID, "duty")
        field.clear()
        field.send_keys("-5")
        wait_for_run(driver, before)
        time.sleep(1)
        state = page_state(driver)
        failures.check(runs(driver) == before + 1 and state["invalid"] == "false" and
                       state["problem"] == "Read as 251 (#fb), as the converter reads it.",
                       f"typing -5: {runs(driver) - before} runs, {state}")
        # A duty the converter reads otherwise than it was typed says what it was read as.
        for typed, said in (("300", "Read as 44 (#2c), as the converter reads it."),
                            ("24.5", "Read as 24 (#18), as the converter reads it."), ("24", "")):
            state = apply_duty(driver, typed)
            failures.check(state["invalid"] == "false" and state["problem"] == said,
                           f"the duty {typed}: {state}")
        state = apply_duty(driver, "0x20")
        failures.check(state["invalid"] == "true" and "Not a duty" in state["problem"],
                       f"a duty the converter refuses: {state}")
        state = apply_duty(driver, "")
        failures.check(state["invalid"] == "false" and state["problem"] == "",
                       f"the duty emptied again: {state}")
    finally:
        shutil.rmtree(work, ignore_errors=True)


def prepare_programs(programs, module_path, duty):
    """What xm2tarvelin-prepare then xm2tarvelin print and write, the song under its own name:
    prepare's text (warnings, then summary, as a terminal shows them), the prepared module, the
    console, music.asm."""
    with tempfile.TemporaryDirectory() as work:
        shutil.copy(module_path, os.path.join(work, module_path.name))
        prepared = subprocess.run([str(programs / "xm2tarvelin-prepare"), module_path.name],
                                  cwd=work, capture_output=True)
        text = (prepared.stderr + prepared.stdout).decode()
        if prepared.returncode != 0:
            return text, None, "", None
        module = pathlib.Path(work, "music.xm").read_bytes()
        converted = subprocess.run([str(programs / "xm2tarvelin"), *([duty] if duty else [])],
                                   cwd=work, capture_output=True)
        asm = pathlib.Path(work, "music.asm").read_bytes() if converted.returncode == 0 else None
        return text, module, converted.stdout.decode(), asm


def check_prepare(failures, driver, downloads, programs, modules):
    """The prepare box: the prepared module and its music.asm as the programs write them."""
    apply_duty(driver, "")
    driver.find_element(By.ID, "prepare").click()
    for name in ("example", "typical", "unstored", "invalid-note"):
        module_path = modules / f"{name}.xm"
        state = choose(driver, module_path)
        text = driver.execute_script(
            "return document.getElementById('prepared-text').textContent")
        expected_text, expected_module, expected_console, expected_asm = prepare_programs(
            programs, module_path, "")
        failures.check(text == expected_text, f"{name} prepared: {text!r}, expected "
                                              f"{expected_text!r}")
        failures.check(state["console"] == expected_console,
                       f"{name} prepared: console {state['console']!r}, expected "
                       f"{expected_console!r}")
        failures.check(state["canSave"] == (expected_asm is not None),
                       f"{name} prepared: save offered {state['canSave']}")
        if expected_asm is not None:
            failures.check(save(driver, downloads) == expected_asm,
                           f"{name} prepared: music.asm differs from the programs'")
            failures.check(save(driver, downloads, "save-prepared", "music.xm") ==
                           expected_module, f"{name}: the prepared module differs")
    driver.find_element(By.ID, "prepare").click()
    hidden = driver.execute_script("return document.getElementById('prepared').hidden")
    failures.check(hidden, "what preparing did still shows with the box unticked")


def report_json(programs, module_path):
    with tempfile.TemporaryDirectory() as work:
        shutil.copy(module_path, os.path.join(work, "music.xm"))
        reported = subprocess.run([str(programs / "xm2tarvelin-report"), "--json"], cwd=work,
                                  capture_output=True, check=True)
        return json.loads(reported.stdout)


def song_map_text(report):
    """The song map's text equivalent, as the page should say it from the report's JSON: the
    places where the tracker and the player part, and where the player plays otherwise, are the
    report's own, and so is the verdict."""
    orders, steps = report["song"]["orders"], report["tracker_path"]["steps"]
    tracker_rows = {p["number"]: p["tracker_rows"] for p in report["patterns"]}

    def listed(items, most):
        return "; ".join(items[:most] + ([f"and {len(items) - most} more"] if len(items) > most else []))

    parted = []
    for parting in report["tracker_path"]["partings"]:
        where = f"entry {parting['order']} after row {parting['after_row']}"
        tracker, player = parting["tracker"], parting["player"]
        if tracker is None:
            parted.append(f"{where}: the tracker stops")
        else:
            parted.append(f"{where}: the tracker goes to entry {tracker['order']} row "
                          f"{tracker['row']}, the player to entry {player['order']} row "
                          f"{player['row']}")
    for mark in report["tracker_path"]["marks"]:
        parted.append(f"entry {mark['order']} row {mark['row']}: {mark['kind']}" +
                      (f" ({mark['count']} times in all)" if mark["count"] > 1 else ""))
    runs = []
    for s in steps:
        whole = s["from_row"] == 0 and s["to_row"] + 1 == tracker_rows[orders[s["order"]]]
        if whole and runs and runs[-1]["whole"] and runs[-1]["to"] + 1 == s["order"]:
            runs[-1]["to"] = s["order"]
        else:
            runs.append({"whole": whole, "from": s["order"], "to": s["order"], "step": s})

    def run_text(run):
        if not run["whole"]:
            return f"entry {run['from']} rows {run['step']['from_row']}–{run['step']['to_row']}"
        if run["to"] > run["from"]:
            return f"entries {run['from']} to {run['to']} whole"
        return f"entry {run['from']} whole"

    text = (f"Order list: {len(orders)} entries (patterns {', '.join(map(str, orders))}). The "
            "player plays every row of each in turn, then starts again. The tracker plays " +
            listed([run_text(run) for run in runs], 32))
    if report["one_loop"]["tracker_end"] == "too long":
        text += ", and does not come back within the rows the report follows"
    elif not report["tracker_path"]["complete"]:
        text += " (and more)"
    text += ". "
    if parted:
        return text + f"They part at {listed(parted, 16)}."
    if report["verdict"]["as_the_tracker"]:
        return text + "They do not part."
    return text + "The player plays it otherwise as the report's last list says."


def check_pictures(failures, driver, programs, modules):
    """The song map and the pattern bytes, and their texts, for built modules."""
    for name in ("example", "typical", "unstored", "no-rows", "held-notes", "same", "too-long"):
        module_path = modules / f"{name}.xm"
        choose(driver, module_path)
        report = report_json(programs, module_path)
        shown = driver.execute_script(
            "const svg = document.getElementById('song-map-svg');"
            "const rows = [...document.querySelectorAll('#pattern-bytes-table tbody tr')];"
            "return {hidden: document.getElementById('pictures').hidden,"
            " entries: svg.querySelectorAll('.entry').length,"
            " labels: [...svg.querySelectorAll('text')].map((t) => Number(t.textContent)),"
            " marks: svg.querySelectorAll('.mark').length,"
            " width: svg.getBoundingClientRect().width,"
            " steps: svg.querySelectorAll('.tracker').length,"
            " caption: document.getElementById('song-map-caption').textContent,"
            " table: rows.map((row) => [...row.cells].map((cell) => Number(cell.textContent))),"
            " bars: document.getElementById('pattern-bytes-svg').querySelectorAll('rect').length}")
        failures.check(not shown["hidden"], f"{name}: the pictures are hidden")
        failures.check(shown["entries"] == len(report["song"]["orders"]) and
                       shown["steps"] == len(report["tracker_path"]["steps"]),
                       f"{name}: the song map draws {shown['entries']} entries and "
                       f"{shown['steps']} steps")
        failures.check(shown["labels"] == report["song"]["orders"] and
                       shown["marks"] == len(report["tracker_path"]["marks"]),
                       f"{name}: the song map's labels {shown['labels']} and "
                       f"{shown['marks']} marks")
        expected = song_map_text(report)
        failures.check(shown["caption"] == expected,
                       f"{name}: song map text {shown['caption']!r}, expected {expected!r}")
        table = [[p["number"], p["bytes"], *p["parts"]["channels"], p["parts"]["row_words"],
                  p["parts"]["first_row"], p["parts"]["duty_byte"], p["parts"]["end_word"]]
                 for p in report["patterns"]]
        failures.check(shown["table"] == table, f"{name}: pattern bytes {shown['table']}")
        parts = sum(1 for row in table for value in row[2:] if value > 0)
        failures.check(shown["bars"] == parts, f"{name}: {shown['bars']} bar parts, not {parts}")
    # A module the converter refuses has no pictures.
    choose(driver, modules / "not-xm.xm")
    failures.check(driver.execute_script("return document.getElementById('pictures').hidden"),
                   "pictures shown for a module the converter refuses")


NO_XM = "This is no XM module (a MOD, or another format): load it in the tracker and save it as XM."
CUT_SHORT = "The file is cut short or damaged: save the module again from the tracker."
ADVICE = {
    # module: (advice unticked, advice with the prepare box ticked)
    "not-xm": (NO_XM, NO_XM),
    "empty": (NO_XM, NO_XM),
    "cut-header": (CUT_SHORT, CUT_SHORT),
    "truncated": (CUT_SHORT, CUT_SHORT),
    "eight-channels": ("The player has four channels, the module 8: keep four channels in the "
                       "tracker (delete the others) and save again.",) * 2,
    "invalid-note": ("In the tracker, pattern 3, row 64 (counted from 0), channel 2 holds 98, which "
                     "is no note: clear that cell and save again.",) * 2,
    "stops-at-once": ("", "Preparing stops at what it says above, but the converter takes the "
                          "module as it is: untick \u201cPlay as in the tracker\u201d to convert it "
                          "unprepared."),
}


def check_advice(failures, driver, modules):
    """What to do in the tracker, for each kind of module the programs refuse, with the prepare
    box unticked and ticked."""
    for ticked in (False, True):
        for name, said in ADVICE.items():
            choose(driver, modules / f"{name}.xm")
            advice = driver.execute_script("return document.getElementById('advice').textContent")
            failures.check(advice == said[ticked],
                           f"{name}, prepare box {ticked}: advice {advice!r}, expected "
                           f"{said[ticked]!r}")
        driver.find_element(By.ID, "prepare").click()


def check_layout(failures, driver, modules):
    """At a phone's widths, a module name of one long word and the bytes table open widen nothing;
    the chosen module's name shows by the file control."""
    with tempfile.TemporaryDirectory() as folder:
        long_name = pathlib.Path(folder, "a" * 180 + ".xm")
        shutil.copy(modules / "example.xm", long_name)
        size = driver.get_window_size()
        try:
            for width in (320, 360):
                driver.set_window_size(width, 800)
                choose(driver, long_name)
                driver.execute_script("document.querySelector('#pictures details').open = true;")
                wide = driver.execute_script(
                    "return [document.documentElement.scrollWidth,"
                    " document.documentElement.clientWidth]")
                failures.check(wide[0] <= wide[1],
                               f"at {width} px the page is {wide[0]} px wide, its view {wide[1]}")
                chosen = driver.execute_script(
                    "return document.getElementById('chosen').textContent")
                failures.check(chosen == f"Chosen: {long_name.name}",
                               f"by the file control: {chosen!r}")
        finally:
            driver.execute_script("document.querySelector('#pictures details').open = false;")
            driver.set_window_size(size["width"], size["height"])


def check_copy(failures, driver, programs, modules):
    """The copy buttons put the console text, the report and music.asm on the clipboard."""
    module_path = modules / "example.xm"
    state = choose(driver, module_path)
    expected_console, _, expected_asm, expected_report = run_programs(programs, module_path, "", False)
    # The clipboard, which a headless browser may not lend, stood in for by the test.
    driver.execute_script("navigator.clipboard.writeText = async (text) => { window.copied = text; };")
    for button, expected in (("copy-console", expected_console), ("copy-report", expected_report),
                             ("copy-asm", expected_asm.decode())):
        driver.execute_script("window.copied = null;")
        driver.find_element(By.ID, button).click()
        copied = wait_for(driver, "return window.copied", f"{button} copying")
        said = driver.execute_script("return document.getElementById('copied').textContent")
        what = {"copy-console": "the console text", "copy-report": "the report",
                "copy-asm": "music.asm"}[button]
        failures.check(copied == expected and said == f"Copied {what}.",
                       f"{button}: copied {len(copied)} characters, said {said!r}")


def check_accessibility(failures, driver, axe_core):
    """axe-core finds nothing wrong, with every part of the page shown."""
    if axe_core is None:
        failures.check(not os.environ.get("CI"), "axe-core is not installed (scripts/check does)")
        return
    driver.execute_script(axe_core.read_text())
    found = driver.execute_async_script(
        "const done = arguments[arguments.length - 1];"
        "axe.run(document, {resultTypes: ['violations']})"
        ".then((result) => done(result.violations.map((v) =>"
        " `${v.id} (${v.impact}): ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`)))"
        ".catch((error) => done([String(error)]));")
    failures.check(found == [], f"axe-core: {found}")


def check_convert_again(failures, driver, programs, modules, origin):
    """Convert again: through a file handle read afresh, or the file chosen; the settings kept."""
    example, typical = modules / "example.xm", modules / "typical.xm"
    # The browser's file picker, which a test cannot work, stood in for by one handle whose file
    # the test changes as a tracker would save it again.
    driver.execute_script(
        "window.testModuleBytes = new Uint8Array(arguments[0]);"
        "const handle = {getFile: async () => new File([window.testModuleBytes], 'song.xm')};"
        "window.showOpenFilePicker = async () => [handle];", list(example.read_bytes()))
    before = runs(driver)
    driver.execute_script("document.getElementById('open').click()")
    wait_for_run(driver, before)
    state = page_state(driver)
    failures.check(state["console"] == run_programs(programs, example, "", False)[0],
                   f"opened through a handle: {state}")
    driver.execute_script("window.testModuleBytes = new Uint8Array(arguments[0]);",
                          list(typical.read_bytes()))
    before = runs(driver)
    driver.find_element(By.ID, "again").click()
    wait_for_run(driver, before)
    state = page_state(driver)
    expected_console, _, _, expected_report = run_programs(programs, typical, "", False)
    failures.check(state["console"] == expected_console and state["canSave"],
                   f"converted again after the module changed: {state}")
    song_bytes = re.search(r"^music\.asm assembles to (\d+) bytes", expected_report, re.M)[1]
    failures.check(f"the song takes {int(song_bytes):,} bytes once assembled" in state["status"],
                   f"the status leads with the song's bytes: {state['status']!r}")
    # Without a handle: the file chosen, converted again as it was.
    choose(driver, example)
    before = runs(driver)
    driver.find_element(By.ID, "again").click()
    wait_for_run(driver, before)
    state = page_state(driver)
    failures.check(state["console"] == run_programs(programs, example, "", False)[0],
                   f"the chosen file converted again: {state}")
    # Errors in a composer's words, beside the converter's own line.
    for name, words in (("invalid-note", None), ("not-xm", "save it as XM")):
        state = choose(driver, modules / f"{name}.xm")
        advice = driver.execute_script("return document.getElementById('advice').textContent")
        if words is None:
            found = re.search(r"in pattern (\d+), row (\d+), channel (\d+)", state["console"])
            words = f"pattern {found[1]}, row {found[2]} (counted from 0), channel {found[3]}"
        failures.check(words in advice, f"{name}: advice {advice!r}")
    # The duty, verbose and prepare settings outlast a reload.
    apply_duty(driver, "24")
    driver.find_element(By.ID, "verbose").click()
    driver.find_element(By.ID, "prepare").click()
    open_page(driver, origin + "/index.html")
    kept = driver.execute_script("return [document.getElementById('duty').value,"
                                 " document.getElementById('verbose').checked,"
                                 " document.getElementById('prepare').checked,"
                                 " document.getElementById('prepared').hidden]")
    failures.check(kept == ["24", True, True, False], f"settings after a reload: {kept}")
    driver.execute_script("localStorage.clear()")
    open_page(driver, origin + "/index.html")


def console_errors(driver):
    return [entry["message"] for entry in driver.get_log("browser")
            if entry["level"] == "SEVERE"]


def requests_outside(driver, origin):
    """URLs the page asked for that are not its own files."""
    urls = []
    for entry in driver.get_log("performance"):
        message = json.loads(entry["message"])["message"]
        if message["method"] != "Network.requestWillBeSent":
            continue
        url = message["params"]["request"]["url"]
        if not (url.startswith(origin + "/") or url.startswith(("blob:", "data:"))):
            urls.append(url)
    return urls


def tab_stops(driver, presses):
    # A click on the heading starts the Tab order from the top of the page.
    driver.execute_script("window.scrollTo(0, 0)")
    driver.find_element(By.TAG_NAME, "h1").click()
    stops = []
    for _ in range(presses):
        ActionChains(driver).send_keys(Keys.TAB).perform()
        stops.append(driver.execute_script("return document.activeElement.id"))
    return stops


def test(site, programs, modules, axe_core):
    failures = Failures()
    server, origin = serve(site)
    downloads = pathlib.Path(tempfile.mkdtemp())
    driver = browser(downloads)
    try:
        open_page(driver, origin + "/index.html")
        for name in MODULES:
            module_path = modules / f"{name}.xm"
            first = True
            for duty in DUTIES:
                for verbose in (False, True):
                    compare(failures, driver, downloads, programs, module_path, duty, verbose,
                            new_module=first)
                    first = False
        # 151 MB of text: saved whole, as the program writes it.
        tallest = modules / "tallest.xm"
        console, _, can_save = run_page(driver, tallest, "", False, new_module=True)
        expected_console, _, expected_asm, _ = run_programs(programs, tallest, "", False)
        failures.check(console == expected_console and can_save, f"tallest: console {console!r}")
        if can_save:
            saved = save(driver, downloads)
            failures.check(len(saved) == len(expected_asm) and
                           hashlib.sha256(saved).digest() == hashlib.sha256(expected_asm).digest(),
                           f"tallest: saved {len(saved)} bytes, the program {len(expected_asm)}")
        # After a success the save button is among the stops; the file input is the first.
        run_page(driver, modules / "example.xm", "", False, new_module=True)
        stops = tab_stops(driver, 8)
        failures.check(stops[0] == "module" and "save" in stops,
                       f"Tab reaches {stops}, not the file input first and the save button")
        check_composer_loop(failures, driver, programs, modules)
        check_prepare(failures, driver, downloads, programs, modules)
        check_pictures(failures, driver, programs, modules)
        check_copy(failures, driver, programs, modules)
        check_advice(failures, driver, modules)
        check_layout(failures, driver, modules)
        # Everything shown: a result, the pictures and what preparing did.
        driver.find_element(By.ID, "prepare").click()
        choose(driver, modules / "example.xm")
        check_accessibility(failures, driver, axe_core)
        driver.find_element(By.ID, "prepare").click()
        size = sum(f.stat().st_size for f in site.iterdir() if f.is_file())
        failures.check(size <= 200_000, f"the site takes {size} bytes, over 200 KB")
        check_convert_again(failures, driver, programs, modules, origin)
        outside = requests_outside(driver, origin)
        failures.check(not outside, f"requests outside the page's origin: {outside}")
        errors = console_errors(driver)
        failures.check(not errors, f"console errors: {errors}")
        # Opened from disk, with no server: the worker still starts and converts.
        open_page(driver, (site / "index.html").resolve().as_uri())
        compare(failures, driver, downloads, programs, modules / "example.xm", "24", True,
                new_module=True)
        outside = [url for url in requests_outside(driver, "file://")
                   if not url.startswith("file://")]
        failures.check(not outside, f"requests from the page opened from disk: {outside}")
    finally:
        driver.quit()
        server.shutdown()
        shutil.rmtree(downloads, ignore_errors=True)
    print(f"page: {failures.checks - failures.count} passed, {failures.count} failed")
    return failures.count == 0


# Marks, on the page's clock, when each stage of the next run ends, without a byte of the page's
# own: the browser has the file (the input's change event), the module read, handed to the
# converter's worker, its result back, the result shown and drawn, the next frame painted. The
# page's long tasks (over 50 ms) are kept too.
WATCH_RUN = """
const marks = window.benchMarks = {longest: window.benchMarks ? window.benchMarks.longest : 0};
if (!window.benchWatched) {
  window.benchWatched = true;
  new PerformanceObserver((list) => {
    for (const task of list.getEntries()) {
      window.benchMarks.longest = Math.max(window.benchMarks.longest, task.duration);
    }
  }).observe({type: "longtask"});
  document.getElementById("module").addEventListener(
    "change", (event) => { window.benchMarks.changed = event.timeStamp; }, true);
  const read = Blob.prototype.arrayBuffer;
  Blob.prototype.arrayBuffer = function () {
    return read.call(this).then((bytes) => { window.benchMarks.read = performance.now(); return bytes; });
  };
}
const post = worker.postMessage.bind(worker);
worker.postMessage = (message, transfer) => { post(message, transfer); marks.posted = performance.now(); };
const take = worker.onmessage;
worker.onmessage = (event) => {
  if (event.data.id !== undefined) marks.result = performance.now();
  take(event);
  if (event.data.id === undefined) return;
  marks.drawn = performance.now();
  requestAnimationFrame(() => setTimeout(() => { marks.painted = performance.now(); }, 0));
};
"""

# Hands the module over as a drop or the file picker does, in the page itself, with the clock
# started just before.
HAND_OVER = """
const bytes = Uint8Array.from(atob(arguments[0]), (c) => c.charCodeAt(0));
const transfer = new DataTransfer();
transfer.items.add(new File([bytes], arguments[1]));
const input = document.getElementById("module");
window.benchMarks.handed = performance.now();
input.files = transfer.files;
input.dispatchEvent(new Event("change"));
"""


def watched_run(driver, hand_over):
    """The marks of one run, handed over by `hand_over()`, once its frame is painted."""
    driver.execute_script(WATCH_RUN)
    hand_over()
    return wait_for(driver, "const m = window.benchMarks; return m.painted && m", "a painted run")


def bench(site, modules, loads):
    server, origin = serve(site)
    downloads = pathlib.Path(tempfile.mkdtemp())
    driver = browser(downloads)
    ready, converted, duty_changed = [], [], []
    stages = {name: [] for name in ("in the page", "to the change event", "read", "to the worker",
                                    "converted in the worker", "shown and drawn", "painted")}
    longest = []
    took = "return Number(document.body.dataset.tookMs)"
    typical = modules / "typical.xm"
    typical_bytes = base64.b64encode(typical.read_bytes()).decode()
    largest_bytes = base64.b64encode((modules / "largest.xm").read_bytes()).decode()
    try:
        for _ in range(loads):
            open_page(driver, origin + "/index.html")
            ready.append(int(driver.execute_script("return Number(document.body.dataset.readyMs)")))
            # By the test's driver, as before: the clock starts as the driver is asked.
            marks = watched_run(driver, lambda: driver.execute_script(
                "window.benchMarks.handed = performance.now()") or
                driver.find_element(By.ID, "module").send_keys(str(typical)))
            converted.append(int(driver.execute_script(took)))
            stages["to the change event"].append(marks["changed"] - marks["handed"])
            # In the page, as a drop: the run's own stages.
            marks = watched_run(driver, lambda: driver.execute_script(HAND_OVER, typical_bytes,
                                                                      "typical.xm"))
            stages["in the page"].append(marks["painted"] - marks["handed"])
            stages["read"].append(marks["read"] - marks["handed"])
            stages["to the worker"].append(marks["posted"] - marks["read"])
            stages["converted in the worker"].append(marks["result"] - marks["posted"])
            stages["shown and drawn"].append(marks["drawn"] - marks["result"])
            stages["painted"].append(marks["painted"] - marks["drawn"])
            apply_duty(driver, "24")
            duty_changed.append(int(driver.execute_script(took)))
            marks = watched_run(driver, lambda: driver.execute_script(HAND_OVER, largest_bytes,
                                                                      "largest.xm"))
            longest.append(marks["longest"])
    finally:
        driver.quit()
        server.shutdown()
        shutil.rmtree(downloads, ignore_errors=True)
    size = sum(f.stat().st_size for f in site.iterdir() if f.is_file())
    print(f"site: {size} bytes in {len(list(site.iterdir()))} files")
    print(f"ready for a module after opening: {statistics.median(ready)} ms "
          f"(median of {loads} loads)")
    print(f"typical song chosen to shown: {statistics.median(converted)} ms (median of {loads})")
    print(f"typical song, duty applied to shown: {statistics.median(duty_changed)} ms "
          f"(median of {loads})")
    median = {name: statistics.median(times) for name, times in stages.items()}
    print(f"typical song handed over in the page to painted: {median['in the page']:.1f} ms: "
          + ", ".join(f"{name} {median[name]:.1f}" for name in
                      ("read", "to the worker", "converted in the worker", "shown and drawn",
                       "painted"))
          + f" (medians of {loads})")
    print(f"typical song handed over by the test's driver: {median['to the change event']:.1f} ms "
          f"to the input's change event (median of {loads})")
    print(f"largest module: longest task on the page's thread {max(longest):.0f} ms "
          f"(of {loads} runs; 0: none over 50 ms)")


def screenshots(site, modules, folder):
    server, origin = serve(site)
    downloads = pathlib.Path(tempfile.mkdtemp())
    folder.mkdir(parents=True, exist_ok=True)
    try:
        for width in (360, 1280):
            for scheme in ("light", "dark"):
                driver = browser(downloads)
                try:
                    driver.set_window_size(width, 900)
                    driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {
                        "features": [{"name": "prefers-color-scheme", "value": scheme}]})
                    open_page(driver, origin + "/index.html")
                    driver.find_element(By.ID, "prepare").click()
                    choose(driver, modules / "example.xm")
                    height = driver.execute_script("return document.body.scrollHeight")
                    driver.set_window_size(width, height + 120)
                    path = folder / f"page-{width}-{scheme}.png"
                    driver.save_screenshot(str(path))
                    print(path)
                finally:
                    driver.quit()
    finally:
        server.shutdown()
        shutil.rmtree(downloads, ignore_errors=True)


def main():
    site, programs, modules = (pathlib.Path(arg).resolve() for arg in sys.argv[1:4])
    if len(sys.argv) == 6 and sys.argv[4] == "--bench":
        bench(site, modules, int(sys.argv[5]))
        return 0
    if len(sys.argv) == 6 and sys.argv[4] == "--screenshots":
        screenshots(site, modules, pathlib.Path(sys.argv[5]).resolve())
        return 0
    # Installed by scripts/check from the npm registry: axe-core has no Debian package.
    axe_core = pathlib.Path(__file__).resolve().parent.parent / "build-tools/node_modules/axe-core/axe.min.js"
    return 0 if test(site, programs, modules, axe_core if axe_core.exists() else None) else 1


if __name__ == "__main__":
    sys.exit(main())
