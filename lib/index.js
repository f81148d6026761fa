'use strict';
// Loads the compiled addon and re-exports its five functions, in the order
// the addon registers them. TIDYMARK_BINARY may point at another build's
// tidymark.node (a sanitizer or debug build).
const fs = require('fs');
const path = require('path');

const binaryPath = process.env.TIDYMARK_BINARY
  ? path.resolve(process.env.TIDYMARK_BINARY)
  : path.join(__dirname, '..', 'build', 'tidymark.node');

if (!fs.existsSync(binaryPath)) {
  throw new Error(`tidymark: native module not found at ${binaryPath}; run npm install`);
}

const addon = require(binaryPath);

module.exports = {
  checkFiles: addon.checkFiles,
  formatFiles: addon.formatFiles,
  checkMarkdown: addon.checkMarkdown,
  formatMarkdown: addon.formatMarkdown,
  formatMarkdownWithResult: addon.formatMarkdownWithResult,
};
