'use strict';
// A stand-in for the native module (loaded through TIDYMARK_BINARY) for the
// command's tests that need what the real one cannot be made to do on a
// test machine: return hundreds of thousands of results at once, or fail.
// The pattern (or the text) says what to do:
//   "many:N"  N results, each a changed file named f<i>.md
//   "fault"   throws, like a fault in the library
//   "unsafe:name"  one file called name that cannot be formatted safely:
//            unchanged with an unsafeFormat warning for checkFiles, an
//            error for formatFiles
//   "name"    one changed file called name
// formatMarkdownWithResult and formatMarkdown throw for the text "fault\n".

const kUnsafeMessage = 'cannot be formatted safely: the formatted text would not mean the same, so the file is left as it is';
const kUnsafeError = 'Failed to format: the formatted text would not mean the same; the file is left as it was';

/** Returns the results for one pattern list, checking or formatting. */
function results(patterns, format) {
  const out = [];
  const warnings = [];
  for (const pattern of patterns) {
    const many = /^many:(\d+)$/.exec(pattern);
    if (many) {
      for (let i = 0; i < Number(many[1]); i++) out.push({ path: `f${i}.md`, changed: true });
    } else if (pattern === 'fault') {
      throw new TypeError('a fault inside the library');
    } else if (pattern.startsWith('unsafe:')) {
      if (format) {
        out.push({ path: pattern, changed: false, error: kUnsafeError });
      } else {
        out.push({ path: pattern, changed: false });
        warnings.push({ kind: 'unsafeFormat', path: pattern, message: kUnsafeMessage });
      }
    } else {
      out.push({ path: pattern, changed: true });
    }
  }
  Object.defineProperty(out, 'warnings', { value: warnings, writable: true, configurable: true });
  return out;
}

/** Throws like the library does when it cannot build a result. */
function failFor(text) {
  if (text === 'fault\n') {
    const e = new Error('the formatted text is too long');
    e.code = 'GenericFailure';
    throw e;
  }
}

module.exports = {
  checkFiles: (patterns) => results(patterns, false),
  formatFiles: (patterns) => results(patterns, true),
  checkMarkdown: (text) => { failFor(text); return true; },
  formatMarkdown: (text) => { failFor(text); return text; },
  formatMarkdownWithResult: (text) => { failFor(text); return { content: text, changed: false }; },
};
