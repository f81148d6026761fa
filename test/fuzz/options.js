'use strict';
// The options the first two bytes of a format_fuzz input choose, both ways;
// mirrors options_from() in format_fuzz.cpp.
const kWrapWords = ['always', 'never', 'preserve', null, 'ALWAYS', 'sometimes'];
const kListWords = ['ascending', 'one', null, 'One'];
// The flavour comes from the first byte too: (a / 24) % 3.
const kFlavorWords = [null, 'gfm', 'GFM'];
const kWidths = [0, 1, 10, 20, 40, 80, 120];
// Bytes at or past this one give no width (the default).
const kNoWidth = 250;
const kFirstPlainWidth = 128;

/** Returns the options the bytes `a` and `b` choose. */
function optionsFrom(a, b) {
  const options = {};
  const wrap = kWrapWords[a % 6];
  const list = kListWords[Math.floor(a / 6) % 4];
  if (wrap) options.wrap = wrap;
  if (list) options.orderedList = list;
  const flavor = kFlavorWords[Math.floor(a / 24) % 3];
  if (flavor) options.flavor = flavor;
  if (b < kFirstPlainWidth) options.width = kWidths[b % kWidths.length];
  else if (b < kNoWidth) options.width = b - kFirstPlainWidth;
  return options;
}

/** Returns two bytes that choose `options` (wrap, width, orderedList, flavor). */
function optionBytes(options) {
  const wrapIndex = kWrapWords.indexOf(options.wrap ? options.wrap.toLowerCase() : null);
  const listIndex = kListWords.indexOf(options.orderedList ? options.orderedList.toLowerCase() : null);
  // Any word but "gfm" (in any case) reads as the default flavour.
  const flavorIndex = options.flavor && options.flavor.toLowerCase() === 'gfm' ? 1 : 0;
  const a = (wrapIndex < 0 ? 3 : wrapIndex) + 6 * (listIndex < 0 ? 2 : listIndex) + 24 * flavorIndex;
  let b = kNoWidth;
  if (options.width !== undefined) {
    const w = kWidths.indexOf(options.width);
    if (w >= 0) b = w;
    else if (options.width < kNoWidth - kFirstPlainWidth) b = kFirstPlainWidth + options.width;
    else throw new Error(`width ${options.width} has no option byte`);
  }
  return [a, b];
}

module.exports = { optionsFrom, optionBytes };
