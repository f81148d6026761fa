'use strict';
// Temporary folders of Markdown files for the file-function tests.
const fs = require('fs');
const os = require('os');
const path = require('path');

// Creates a temporary folder holding `files` ({ relative path: content }) and
// returns its path; the folder is removed when the process exits.
function makeTree(files) {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'tidymark-js-'));
  for (const [name, content] of Object.entries(files)) {
    const full = path.join(root, name);
    fs.mkdirSync(path.dirname(full), { recursive: true });
    fs.writeFileSync(full, content);
  }
  process.on('exit', () => fs.rmSync(root, { recursive: true, force: true }));
  return root;
}

// Returns the content of every file in the tree, keyed by relative path.
function readTree(root) {
  const out = {};
  const walk = (dir) => {
    for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
      const full = path.join(dir, entry.name);
      if (entry.isDirectory()) walk(full);
      else out[path.relative(root, full)] = fs.readFileSync(full, 'latin1');
    }
  };
  walk(root);
  return out;
}

module.exports = { makeTree, readTree };
