'use strict';
// Loads the compiled addon and re-exports its five functions, in the order
// the addon registers them: the addon built from source (build/), else the
// prebuilt one the package carries for this platform (prebuilds/).
// TIDYMARK_BINARY may point at another build's tidymark.node (a sanitizer or
// debug build).
const fs = require('fs');
const path = require('path');

const root = path.join(__dirname, '..');
const built = path.join(root, 'build', 'tidymark.node');
const prebuilt = path.join(root, 'prebuilds', `${process.platform}-${process.arch}`, 'tidymark.node');

let binaryPath;
if (process.env.TIDYMARK_BINARY) {
  binaryPath = path.resolve(process.env.TIDYMARK_BINARY);
  if (!fs.existsSync(binaryPath)) {
    throw new Error(`tidymark: native module not found at ${binaryPath}; run npm install`);
  }
} else if (fs.existsSync(built)) {
  binaryPath = built;
} else if (fs.existsSync(prebuilt)) {
  binaryPath = prebuilt;
} else {
  throw new Error(`tidymark: native module not found at ${built}; run npm install`);
}

const addon = require(binaryPath);

module.exports = {
  checkFiles: addon.checkFiles,
  formatFiles: addon.formatFiles,
  checkMarkdown: addon.checkMarkdown,
  formatMarkdown: addon.formatMarkdown,
  formatMarkdownWithResult: addon.formatMarkdownWithResult,
};
