"use strict";
// The song as pictures, drawn from the report's JSON: a map of the order list with the tracker's
// and the player's ways through it, and the bytes of each pattern by what they pay for. Each
// picture has a text equivalent that says what it shows.

const pictures = (() => {
  const SVG = "http://www.w3.org/2000/svg";
  // Steps of the tracker's way, and places where it parts from the player, that the text names.
  const NAMED_STEPS = 32;
  const NAMED_PARTINGS = 16;

  function svgElement(name, attributes, parent) {
    const element = document.createElementNS(SVG, name);
    for (const [key, value] of Object.entries(attributes)) element.setAttribute(key, value);
    parent.append(element);
    return element;
  }

  function titled(element, text) {
    svgElement("title", {}, element).textContent = text;
    return element;
  }

  // The rows of each pattern, to the tracker and to the player, as the report gives them.
  function rowsOf(report) {
    const rows = new Map();
    for (const pattern of report.patterns) rows.set(pattern.number, pattern);
    return (number) => rows.get(number);
  }

  // The places where the tracker and the player part, as the report finds them, in words: where
  // their ways go apart, then where the player plays the tracker's notes or speeds otherwise.
  function partings(report) {
    const parted = report.tracker_path.partings.map((parting) => {
      const where = `entry ${parting.order} after row ${parting.after_row}`;
      const { tracker, player } = parting;
      if (!tracker) return { parting, text: `${where}: the tracker stops` };
      return { parting, to: tracker,
               text: `${where}: the tracker goes to entry ${tracker.order} row ${tracker.row}, ` +
                     `the player to entry ${player.order} row ${player.row}` };
    });
    for (const mark of report.tracker_path.marks) {
      parted.push({ mark, text: `entry ${mark.order} row ${mark.row}: ${mark.kind}` +
                                (mark.count > 1 ? ` (${mark.count} times in all)` : "") });
    }
    return parted;
  }

  function listed(items, most, text) {
    const named = items.slice(0, most).map(text);
    if (items.length > most) named.push(`and ${items.length - most} more`);
    return named.join("; ");
  }

  // The tracker's steps in words, a run of entries each played whole told once.
  function stepsText(report) {
    const rows = rowsOf(report);
    const orders = report.song.orders;
    const runs = [];
    for (const step of report.tracker_path.steps) {
      const whole = step.from_row === 0 && step.to_row + 1 === rows(orders[step.order]).tracker_rows;
      const last = runs[runs.length - 1];
      if (whole && last && last.whole && last.to + 1 === step.order) {
        last.to = step.order;
      } else {
        runs.push({ whole, from: step.order, to: step.order, step });
      }
    }
    return listed(runs, NAMED_STEPS, (run) => {
      if (!run.whole) return `entry ${run.from} rows ${run.step.from_row}–${run.step.to_row}`;
      return run.to > run.from ? `entries ${run.from} to ${run.to} whole` : `entry ${run.from} whole`;
    });
  }

  // The map's text equivalent: what the verdict says, in the map's terms.
  function songMapText(report, parted) {
    const orders = report.song.orders;
    let text = `Order list: ${orders.length} entries (patterns ${orders.join(", ")}). The player ` +
               `plays every row of each in turn, then starts again. The tracker plays ${stepsText(report)}`;
    if (report.one_loop.tracker_end === "too long") {
      text += ", and does not come back within the rows the report follows";
    } else if (!report.tracker_path.complete) {
      text += " (and more)";
    }
    text += ". ";
    if (parted.length > 0) return text + `They part at ${listed(parted, NAMED_PARTINGS, (p) => p.text)}.`;
    if (report.verdict.as_the_tracker) return text + "They do not part.";
    return text + "The player plays it otherwise as the report's last list says.";
  }

  // One box an entry, labelled with its pattern, as many a line of the map as fit at 40 px.
  function drawSongMap(report, svg, caption) {
    const orders = report.song.orders;
    const rows = rowsOf(report);
    const width = Math.max(svg.clientWidth, 320);
    const perLine = Math.max(1, Math.min(orders.length, Math.floor(width / 40)));
    const box = width / perLine;
    const lines = Math.ceil(orders.length / perLine);
    svg.setAttribute("viewBox", `0 -4 ${width} ${lines * 56 + 4}`);
    svg.style.height = `${lines * 56 + 4}px`;
    const x = (order, row) =>
      ((order % perLine + row / rows(orders[order]).tracker_rows) * box).toFixed(1);
    const y = (order) => Math.floor(order / perLine) * 56;
    orders.forEach((pattern, order) => {
      const left = x(order, 0);
      const top = y(order);
      const { rows: played, tracker_rows: tracked } = rows(pattern);
      titled(svgElement("rect", { class: order % 2 ? "entry odd" : "entry", x: left, y: top + 12,
                                  width: box.toFixed(1), height: 24 }, svg),
             `entry ${order}: pattern ${pattern}, ${tracked} rows` +
             (played ? "" : ", none of which the player plays"));
      svgElement("text", { x: (+left + box / 2).toFixed(1), y: top + 29 }, svg).textContent = pattern;
      if (played) {
        svgElement("line", { class: "player", x1: left, y1: top + 42, x2: (+left + box).toFixed(1),
                             y2: top + 42 }, svg);
      }
    });
    for (const step of report.tracker_path.steps) {
      const top = y(step.order) + 6;
      titled(svgElement("line", { class: "tracker", x1: x(step.order, step.from_row), y1: top,
                                  x2: x(step.order, step.to_row + 1), y2: top }, svg),
             `the tracker: entry ${step.order} rows ${step.from_row}–${step.to_row}`);
    }
    const parted = partings(report);
    for (const part of parted) {
      const at = part.mark || { order: part.parting.order, row: part.parting.after_row + 1 };
      const from = x(at.order, Math.min(at.row, rows(orders[at.order]).tracker_rows));
      const top = y(at.order);
      titled(svgElement("line", { class: part.mark ? "part mark" : "part", x1: from, y1: top,
                                  x2: from, y2: top + 48 }, svg), part.text);
      if (part.to) {
        const to = x(part.to.order, part.to.row);
        const high = Math.min(top, y(part.to.order)) - 4;
        svgElement("path", { class: "jump", d: `M${from} ${top + 6} Q${((+from + +to) / 2).toFixed(1)} ` +
                                               `${high} ${to} ${y(part.to.order) + 6}` }, svg);
      }
    }
    caption.textContent = songMapText(report, parted);
  }

  // The parts of a pattern's bytes, in the order the bar shows them.
  const PARTS = [
    ["channel 1", (p) => p.parts.channels[0], "c1"], ["channel 2", (p) => p.parts.channels[1], "c2"],
    ["channel 3", (p) => p.parts.channels[2], "c3"], ["channel 4", (p) => p.parts.channels[3], "c4"],
    ["row words", (p) => p.parts.row_words, "words"], ["first row", (p) => p.parts.first_row, "first"],
    ["duty", (p) => p.parts.duty_byte, "duty"], ["end word", (p) => p.parts.end_word, "end"],
  ];

  function orderText(size) {
    const cheaper = size.cheaper_channel_order || size.channel_order;
    if (!cheaper) return "No other channel order takes fewer bytes.";
    return `Channel order ${cheaper.order.join(", ")} would save ${cheaper.saves} bytes` +
           (size.cheaper_channel_order ? ", changing duties or speeds." : ".");
  }

  // A bar a pattern, its number before it and its bytes after it; every part at least 2 px.
  function drawPatternBytes(report, svg, caption, table) {
    const patterns = report.patterns;
    const most = Math.max(1, ...patterns.map((p) => p.bytes));
    const width = Math.max(svg.clientWidth, 320);
    const room = width - 100;
    svg.setAttribute("viewBox", `0 0 ${width} ${patterns.length * 16}`);
    svg.style.height = `${patterns.length * 16}px`;
    patterns.forEach((pattern, k) => {
      const y = k * 16;
      svgElement("text", { x: 32, y: y + 12, class: "number" }, svg).textContent = pattern.number;
      let at = 36;
      for (const [name, bytes, kind] of PARTS) {
        if (bytes(pattern) <= 0) continue;
        const part = Math.max(2, bytes(pattern) / most * room);
        titled(svgElement("rect", { class: `part-${kind}`, x: at.toFixed(1), y, width: part.toFixed(1),
                                    height: 14 }, svg),
               `pattern ${pattern.number}, ${name}: ${bytes(pattern)} bytes`);
        at += part;
      }
      svgElement("text", { x: (at + 4).toFixed(1), y: y + 12 }, svg).textContent = pattern.bytes;
    });
    caption.textContent = "The bytes of each pattern in music.asm, a bar each from the first " +
                          "pattern down, by what they pay for: the values of each channel's " +
                          "changes, the row words, the first row, the duty byte and the end word " +
                          `(the table below). ${orderText(report.size)}`;
    const head = ["Pattern", "Bytes", ...PARTS.map(([name]) => name)];
    table.replaceChildren();
    const header = table.createTHead().insertRow();
    for (const name of head) {
      const cell = document.createElement("th");
      cell.scope = "col";
      cell.textContent = name;
      header.append(cell);
    }
    const body = table.createTBody();
    for (const pattern of patterns) {
      const row = body.insertRow();
      for (const value of [pattern.number, pattern.bytes, ...PARTS.map(([, bytes]) => bytes(pattern))]) {
        row.insertCell().textContent = String(value);
      }
    }
  }

  // Draws both pictures from the report's JSON, or hides them where there is no report; returns
  // the report read, null where there is none.
  function draw(json) {
    const section = document.getElementById("pictures");
    let report = null;
    try {
      report = JSON.parse(json);
    } catch (error) {
      report = null;
    }
    const songMap = document.getElementById("song-map-svg");
    const bytes = document.getElementById("pattern-bytes-svg");
    songMap.replaceChildren();
    bytes.replaceChildren();
    if (!report || !report.song || report.song.orders.length === 0) {
      section.hidden = true;
      return report;
    }
    // Shown first, so that the pictures take the width they have.
    section.hidden = false;
    drawSongMap(report, songMap, document.getElementById("song-map-caption"));
    drawPatternBytes(report, bytes, document.getElementById("pattern-bytes-caption"),
                     document.getElementById("pattern-bytes-table"));
    return report;
  }

  return { draw };
})();
