'use strict';
// The option bytes of a format_fuzz input are read twice: by options_from()
// in test/fuzz/format_fuzz.cpp and by test/fuzz/options.js, which triage,
// keep and the replay of the regression store use. If the two disagree, a
// find is shrunk, kept and replayed under other options than it failed
// with (a GitHub Flavored Markdown find replayed as CommonMark, say).
const test = require('node:test');
const assert = require('node:assert');
const fs = require('fs');
const path = require('path');
const { optionsFrom, optionBytes } = require('../fuzz/options');

const source = fs.readFileSync(path.join(__dirname, '..', 'fuzz', 'format_fuzz.cpp'), 'utf8');

/** Returns the words of the C++ table `name` (nullptr as null). */
function cppWords(name) {
  const m = new RegExp(`${name}\\[\\]\\s*=\\s*\\{([^}]*)\\}`).exec(source);
  assert.ok(m, `format_fuzz.cpp has no table ${name}`);
  return m[1].split(',').map((w) => w.trim()).filter(Boolean).map((w) => (w === 'nullptr' ? null : JSON.parse(w)));
}

test('options.js reads the first byte with the word tables of format_fuzz.cpp', () => {
  const wraps = cppWords('kWrapWords');
  const lists = cppWords('kListWords');
  const flavors = cppWords('kFlavorWords');
  const lower = (w) => (w === null ? undefined : w);
  for (let a = 0; a < 256; a++) {
    const o = optionsFrom(a, 250);
    assert.strictEqual(o.wrap, lower(wraps[a % wraps.length]), `wrap of byte ${a}`);
    assert.strictEqual(o.orderedList, lower(lists[Math.floor(a / wraps.length) % lists.length]), `list of byte ${a}`);
    assert.strictEqual(o.flavor, lower(flavors[Math.floor(a / (wraps.length * lists.length)) % flavors.length]),
      `flavor of byte ${a}`);
  }
});

test('optionBytes chooses bytes that read back as the same options', () => {
  for (const wrap of [undefined, 'always', 'never', 'preserve']) {
    for (const orderedList of [undefined, 'ascending', 'one']) {
      for (const flavor of [undefined, 'gfm']) {
        for (const width of [undefined, 0, 30, 80]) {
          const options = Object.fromEntries(Object.entries({ wrap, orderedList, flavor, width })
            .filter(([, v]) => v !== undefined));
          const [a, b] = optionBytes(options);
          const back = optionsFrom(a, b);
          // An absent wrap or list word reads as the default either way.
          if (!options.wrap) delete back.wrap;
          if (!options.orderedList) delete back.orderedList;
          assert.deepStrictEqual(back, options);
        }
      }
    }
  }
});
