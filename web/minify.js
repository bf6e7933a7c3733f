// Shortens a script of the site in place with terser (Debian's node-terser): its local names
// made short, its code put the shortest way, its top-level names kept, since the page's scripts
// share them. The page's budget counts every byte.
//
//   NODE_PATH=/usr/share/nodejs node minify.js FILE
"use strict";
const fs = require("fs");
const { minify } = require("terser");

(async () => {
  const file = process.argv[2];
  const result = await minify(fs.readFileSync(file, "utf8"), {
    // A worker is made from the converter's factory as text, beside a _scriptDir of its own: the
    // name the factory uses for it must stay.
    mangle: { reserved: ["_scriptDir"] },
    compress: true,
    format: { comments: false },
  });
  fs.writeFileSync(file, result.code);
})().catch((error) => {
  console.error(`minify.js: ${error.message}`);
  process.exit(1);
});
