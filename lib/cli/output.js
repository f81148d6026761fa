'use strict';
// What `tidymark` prints: file lines, error lines, the summary and the
// colours, which appear only on a terminal and never with NO_COLOR set.
const { quoteName } = require('./quote');

// Short writes (a line per file) are gathered up to this many characters
// before they go out: a write per line took longer than the rest of a check
// of 300,000 files.
const kBufferChars = 1 << 16;

/**
 * One output stream of the command. A failed write is remembered instead of
 * thrown and every later write is dropped, so that the command still
 * finishes and exits with the code its findings call for: a reader that
 * closed the pipe early (`tidymark check | head -1`) just ends the output,
 * and the caller reports any other failure once.
 */
class Output {
  constructor(stream) {
    this.stream = stream;
    this.error = null;
    this.pending = '';
    // Another Output whose gathered text goes out before anything written
    // here.
    this.precededBy = null;
    // Without a listener a failed write would throw from the event loop.
    stream.on('error', (e) => this.fail(e));
  }

  /** Records the first failure. */
  fail(e) {
    if (this.error === null) this.error = e;
  }

  /** Whether a write has failed; once it has, nothing more is written. */
  get failed() {
    // A write that fails at once marks the stream before its error event.
    if (this.error === null && this.stream.errored) this.fail(this.stream.errored);
    return this.error !== null;
  }

  /** Writes a string or Buffer (short strings gathered), unless a write failed. */
  write(chunk) {
    if (chunk.length === 0 || this.failed) return;
    if (this.precededBy !== null) this.precededBy.flush();
    if (typeof chunk === 'string' && this.pending.length + chunk.length < kBufferChars) {
      this.pending += chunk;
      return;
    }
    this.flush();
    this.send(chunk);
  }

  /** Sends what has been gathered. */
  flush() {
    if (this.pending === '') return;
    const text = this.pending;
    this.pending = '';
    this.send(text);
  }

  /** Hands a chunk to the stream. */
  send(chunk) {
    if (this.failed) return;
    try {
      this.stream.write(chunk, (e) => {
        if (e) this.fail(e);
      });
    } catch (e) {
      this.fail(e);
    }
  }

  /** Sends what is gathered; resolves once all of it has gone out or failed. */
  finish() {
    this.flush();
    return new Promise((resolve) => {
      // An empty write would wait for what is still queued, but on a
      // device that takes nothing (/dev/full) it fails by itself.
      if (this.failed || this.stream.writableLength === 0) {
        resolve();
        return;
      }
      try {
        this.stream.write('', resolve);
      } catch (e) {
        this.fail(e);
        resolve();
      }
    });
  }
}

/** Returns whether a stream should get ANSI colours under `env`. */
function wantsColor(stream, env) {
  // https://no-color.org; like Node itself, any NO_COLOR, even an empty
  // one, turns colours off.
  if (env.NO_COLOR !== undefined) return false;
  return Boolean(stream.isTTY);
}

const kStyles = { bold: '\x1b[1m', red: '\x1b[31m', yellow: '\x1b[33m', green: '\x1b[32m', reset: '\x1b[0m' };

/** Returns a function that wraps text in a style when `color` is on. */
function painter(color) {
  return (style, text) => (color ? `${kStyles[style]}${text}${kStyles.reset}` : text);
}

/** Returns "1 file", "2 files", "0 errors" and the like. */
function count(n, singular, plural = `${singular}s`) {
  return `${n} ${n === 1 ? singular : plural}`;
}

/** Returns the summary line of a `check` run. */
function checkSummary(files, notFormatted, errors) {
  return `checked ${count(files, 'file')}: ${notFormatted} not formatted, ${count(errors, 'error')}`;
}

/** Returns the summary line of a `format` run. */
function formatSummary(files, rewritten, errors) {
  return `formatted ${count(files, 'file')}: ${rewritten} rewritten, ${count(errors, 'error')}`;
}

/**
 * Prints the results of checkFiles or formatFiles: each changed path on
 * `out` (when listChanged and not quiet), each error on `err`, then the
 * summary on `out` (unless quiet). Returns { changed, errors }.
 */
function reportResults(command, results, { out, err, quiet, listChanged = true, outColor, errColor }) {
  const paintOut = painter(outColor);
  const paintErr = painter(errColor);
  let changed = 0;
  let errors = 0;
  for (const r of results) {
    if (r.error !== undefined) {
      errors++;
      err.write(`${paintErr('red', 'error')}: ${quoteName(r.path)}: ${r.error}\n`);
    } else if (r.changed) {
      changed++;
      if (listChanged && !quiet) {
        const name = quoteName(r.path);
        out.write(`${command === 'check' ? paintOut('yellow', name) : name}\n`);
      }
    }
  }
  if (!quiet) {
    const line = command === 'check'
      ? checkSummary(results.length, changed, errors)
      : formatSummary(results.length, changed, errors);
    out.write(`${paintOut('bold', line)}\n`);
  }
  return { changed, errors };
}

module.exports = { Output, wantsColor, painter, reportResults, checkSummary, formatSummary };
