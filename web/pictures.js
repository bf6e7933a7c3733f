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

  // The rows the tracker plays of each pattern, as the report gives them.
  function rowsOf(report) {
    const rows = new Map();
    for (const pattern of report.patterns) rows.set(pattern.number, pattern.tracker_rows);
    return (number) => rows.get(number);
  }

  // The places where the tracker and the player part, as the report finds them, in words.
  function partings(report) {
    return report.tracker_path.partings.map((parting) => {
      const where = `entry ${parting.order} after row ${parting.after_row}`;
      const { tracker, player } = parting;
      if (!tracker) return { parting, text: `${where}: the tracker stops` };
      return { parting, to: tracker,
               text: `${where}: the tracker goes to entry ${tracker.order} row ${tracker.row}, ` +
                     `the player to entry ${player.order} row ${player.row}` };
    });
  }

  function listed(items, most, text) {
    const named = items.slice(0, most).map(text);
    if (items.length > most) named.push(`and ${items.length - most} more`);
    return named.join("; ");
  }

  // The map's text equivalent.
  function songMapText(report, parted) {
    const orders = report.song.orders;
    const steps = report.tracker_path.steps;
    let text = `Order list: ${orders.length} entries (patterns ${orders.join(", ")}). The player ` +
               "plays every row of each in turn, then starts again. The tracker plays " +
               listed(steps, NAMED_STEPS, (s) => `entry ${s.order} rows ${s.from_row}–${s.to_row}`);
    if (!report.tracker_path.complete) text += " (and more)";
    text += ". ";
    text += parted.length === 0 ? "They do not part."
                                : `They part at ${listed(parted, NAMED_PARTINGS, (p) => p.text)}.`;
    return text;
  }

  function drawSongMap(report, svg, caption) {
    const orders = report.song.orders;
    const rows = rowsOf(report);
    const starts = [];
    let total = 0;
    for (const pattern of orders) {
      starts.push(total);
      total += rows(pattern);
    }
    const x = (order, row) => ((starts[order] + row) / total * 1000).toFixed(1);
    orders.forEach((pattern, order) => {
      titled(svgElement("rect", { class: order % 2 ? "entry odd" : "entry", x: x(order, 0), y: 30,
                                  width: (rows(pattern) / total * 1000).toFixed(1), height: 22 },
                        svg), `entry ${order}: pattern ${pattern}, ${rows(pattern)} rows`);
    });
    titled(svgElement("line", { class: "player", x1: 0, y1: 64, x2: 1000, y2: 64 }, svg),
           "the player: every row of every entry");
    for (const step of report.tracker_path.steps) {
      titled(svgElement("line", { class: "tracker", x1: x(step.order, step.from_row), y1: 20,
                                  x2: x(step.order, step.to_row + 1), y2: 20 }, svg),
             `the tracker: entry ${step.order} rows ${step.from_row}–${step.to_row}`);
    }
    const parted = partings(report);
    for (const part of parted) {
      const from = x(part.parting.order, part.parting.after_row + 1);
      titled(svgElement("line", { class: "part", x1: from, y1: 8, x2: from, y2: 72 }, svg),
             part.text);
      if (part.to) {
        const to = x(part.to.order, part.to.row);
        svgElement("path", { class: "jump", d: `M${from} 20 Q${((+from + +to) / 2).toFixed(1)} -6 ${to} 20` },
                   svg);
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

  function drawPatternBytes(report, svg, caption, table) {
    const patterns = report.patterns;
    const most = Math.max(1, ...patterns.map((p) => p.bytes));
    // A bar a pattern, as tall on a phone as on a desktop: the width scales, the height does not.
    const height = patterns.length > 32 ? 4 : 14;
    svg.setAttribute("viewBox", `0 0 1000 ${patterns.length * (height + 2)}`);
    svg.style.height = `${patterns.length * (height + 2)}px`;
    patterns.forEach((pattern, k) => {
      const y = k * (height + 2);
      let at = 0;
      for (const [name, bytes, kind] of PARTS) {
        const width = bytes(pattern) / most * 1000;
        if (width <= 0) continue;
        titled(svgElement("rect", { class: `part-${kind}`, x: at.toFixed(1), y, width: width.toFixed(1),
                                    height }, svg),
               `pattern ${pattern.number}, ${name}: ${bytes(pattern)} bytes`);
        at += width;
      }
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
    drawSongMap(report, songMap, document.getElementById("song-map-caption"));
    drawPatternBytes(report, bytes, document.getElementById("pattern-bytes-caption"),
                     document.getElementById("pattern-bytes-table"));
    section.hidden = false;
    return report;
  }

  return { draw };
})();
