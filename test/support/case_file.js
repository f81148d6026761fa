'use strict';
// Reads and writes the formatter case files of test/cases (the format is
// described at the top of test/cpp/cases_test.cpp, which runs them). Inputs
// are bytes: a case may hold text that is not UTF-8.
const fs = require('fs');
const path = require('path');

const casesDir = path.join(__dirname, '..', 'cases');

const SPACE = '\u2423';
const TAB = '\u2409';

// Characters written as \u{XXXX}: controls, white space and invisible
// characters outside ASCII, the stand-ins themselves, noncharacters and
// lone surrogates.
const HIDDEN = /[\u0000-\u0008\u000b-\u001f\u007f-\u00a0\u00ad\u1680\u180e\u2000-\u200f\u2028-\u202f\u205f-\u206f\u2423\u2409\u3000\ufeff\ufff0-\uffff\ud800-\udfff]/;

/** Returns `bytes` (a Buffer) as the lines of a case section. */
function encodeSection(bytes) {
  let text = '';
  let i = 0;
  while (i < bytes.length) {
    const b = bytes[i];
    const n = b < 0x80 ? 1 : b >= 0xf0 ? 4 : b >= 0xe0 ? 3 : b >= 0xc0 ? 2 : 0;
    const piece = n ? bytes.subarray(i, i + n) : null;
    const decoded = piece && piece.length === n ? piece.toString('utf8') : null;
    // A sequence that does not come back as the same bytes is no UTF-8.
    if (!decoded || !Buffer.from(decoded, 'utf8').equals(piece)) {
      text += `\\x{${b.toString(16).toUpperCase().padStart(2, '0')}}`;
      i += 1;
      continue;
    }
    if (decoded === '\t') text += TAB;
    else if (decoded === '\r') text += '\\u{D}';
    else if (decoded === '\\' && (bytes[i + 1] === 0x75 || bytes[i + 1] === 0x78) && bytes[i + 2] === 0x7b) text += '\\u{5C}';
    else if (decoded !== '\n' && HIDDEN.test(decoded)) text += `\\u{${decoded.codePointAt(0).toString(16).toUpperCase()}}`;
    else text += decoded;
    i += n;
  }
  // Trailing spaces would be lost to editors; a line that reads as a
  // section or case header is not one.
  return text.split('\n').map((line) => {
    line = line.replace(/ +$/, (m) => SPACE.repeat(m.length));
    if (/^(=== |--- |options:)/.test(line)) line = `\\u{${line.codePointAt(0).toString(16).toUpperCase()}}${line.slice(1)}`;
    return line;
  });
}

/** Returns the bytes a section line stands for. */
function decodeLine(line) {
  const parts = [];
  let text = '';
  const flush = () => {
    if (text) parts.push(Buffer.from(text, 'utf8'));
    text = '';
  };
  for (let i = 0; i < line.length;) {
    const rest = line.slice(i);
    let m;
    if (rest.startsWith(SPACE)) {
      text += ' ';
      i += SPACE.length;
    } else if (rest.startsWith(TAB)) {
      text += '\t';
      i += TAB.length;
    } else if ((m = /^\\x\{([0-9A-Fa-f]+)\}/.exec(rest))) {
      flush();
      parts.push(Buffer.from([parseInt(m[1], 16)]));
      i += m[0].length;
    } else if ((m = /^\\u\{([0-9A-Fa-f]+)\}/.exec(rest))) {
      const cp = parseInt(m[1], 16);
      // A lone surrogate has no UTF-8 form; its three bytes are written.
      if (cp >= 0xd800 && cp <= 0xdfff) {
        flush();
        parts.push(Buffer.from([0xe0 | (cp >> 12), 0x80 | ((cp >> 6) & 0x3f), 0x80 | (cp & 0x3f)]));
      } else {
        text += String.fromCodePoint(cp);
      }
      i += m[0].length;
    } else {
      const c = String.fromCodePoint(line.codePointAt(i));
      text += c;
      i += c.length;
    }
  }
  flush();
  return Buffer.concat(parts);
}

/** Returns the options line of an options object, or '' for the defaults. */
function optionsLine(options) {
  const words = [];
  const wrap = (options.wrap || '').toLowerCase();
  if (['always', 'never', 'preserve'].includes(wrap)) words.push(`wrap=${wrap}`);
  if (options.width !== undefined) words.push(`width=${options.width}`);
  const list = (options.orderedList || '').toLowerCase();
  if (['ascending', 'one'].includes(list)) words.push(`list=${list}`);
  const flavor = (options.flavor || '').toLowerCase();
  if (flavor === 'gfm') words.push('flavor=gfm');
  return words.length ? `options: ${words.join(' ')}` : '';
}

/** Returns the options object an options line names. */
function parseOptions(line) {
  const options = {};
  for (const word of line.trim().split(/\s+/).filter(Boolean)) {
    const [key, value] = word.split('=');
    if (key === 'wrap') options.wrap = value;
    else if (key === 'width') options.width = Number(value);
    else if (key === 'list') options.orderedList = value;
    else if (key === 'flavor') options.flavor = value;
    else throw new Error(`unknown option ${key}`);
  }
  return options;
}

/**
 * Returns the text of one case that asks only for the same meaning:
 * { name, options, input (Buffer or string), comment (lines, optional) }.
 */
function sameMeaningCase({ name, options = {}, input, comment = [] }) {
  const bytes = Buffer.isBuffer(input) ? input : Buffer.from(input, 'utf8');
  const lines = comment.map((l) => (l ? `# ${l}` : '#'));
  lines.push(`=== ${name}`);
  const opts = optionsLine(options);
  if (opts) lines.push(opts);
  const noeol = bytes.length > 0 && bytes[bytes.length - 1] !== 0x0a;
  lines.push(noeol ? '--- input noeol' : '--- input');
  const section = encodeSection(noeol || bytes.length === 0 ? bytes : bytes.subarray(0, bytes.length - 1));
  lines.push(...section);
  lines.push('--- same meaning');
  return `${lines.join('\n')}\n\n`;
}

/** Returns the cases of a case file's text: { name, line, options, input, output, sameMeaning }. */
function parseCases(text, file = '') {
  const cases = [];
  let section = null;
  let noeol = false;
  const lines = text.split('\n');
  if (lines[lines.length - 1] === '') lines.pop();
  const finish = () => {
    const c = cases[cases.length - 1];
    if (!c) return;
    c.input = Buffer.concat(c.inputParts);
    if (noeol && c.input.length) c.input = c.input.subarray(0, c.input.length - 1);
    let out = Buffer.concat(c.outputParts);
    if (out.length && out[out.length - 1] === 0x0a && (out.length === 1 || out[out.length - 2] === 0x0a)) out = out.subarray(0, out.length - 1);
    c.output = c.sameMeaning ? null : out;
    delete c.inputParts;
    delete c.outputParts;
  };
  lines.forEach((line, k) => {
    if (line.startsWith('=== ')) {
      finish();
      cases.push({ file, line: k + 1, name: line.slice(4), options: {}, inputParts: [], outputParts: [], sameMeaning: false });
      section = null;
      noeol = false;
    } else if (!cases.length) {
      // comments before the first case
    } else if (section === null && line.startsWith('options:')) {
      cases[cases.length - 1].options = parseOptions(line.slice(8));
    } else if (line === '--- input' || line === '--- input noeol') {
      section = 'input';
      noeol = line === '--- input noeol';
    } else if (line === '--- output') {
      section = 'output';
    } else if (line === '--- same meaning') {
      section = null;
      cases[cases.length - 1].sameMeaning = true;
    } else if (section) {
      cases[cases.length - 1][`${section}Parts`].push(decodeLine(line), Buffer.from('\n'));
    }
  });
  finish();
  return cases;
}

/** Returns the cases of every file in test/cases. */
function allCases() {
  return fs.readdirSync(casesDir).filter((f) => f.endsWith('.txt')).sort()
    .flatMap((f) => parseCases(fs.readFileSync(path.join(casesDir, f), 'utf8'), f));
}

module.exports = { encodeSection, decodeLine, optionsLine, parseOptions, sameMeaningCase, parseCases, allCases, casesDir };
