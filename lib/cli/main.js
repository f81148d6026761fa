'use strict';
// The `tidymark` command: reads the command line, runs checkFiles or
// formatFiles (or the string functions for standard input) and reports.
// Returns the exit code instead of exiting, so that the streams drain.
const fs = require('fs');
const path = require('path');
const util = require('util');
const { parseArgs, UsageError, kUsage } = require('./args');
const { Output, wantsColor, painter, reportResults, checkSummary } = require('./output');
const { quoteName, quoteInMessage } = require('./quote');
const { patternRunner, Options } = require('./files');
const { IgnoreRules } = require('./ignore');
const { invalidArgumentName } = require('./raw-args');

const kExitOk = 0;
const kExitFindings = 1;
const kExitFailure = 2;
// The name standard input goes by in messages and diff headers.
const kStdinName = '<stdin>';

/** A failure of the tool itself, shown without a stack trace (exit 2). */
class ToolError extends Error {}

/** Returns the five functions, or throws a ToolError when they cannot load. */
function loadLibrary() {
  try {
    return require('..');
  } catch (e) {
    const reason = String(e && e.message ? e.message : e).split('\n')[0].replace(/^tidymark: /, '');
    const hint = /npm install/.test(reason) ? '' : ' (run npm install to build it)';
    throw new ToolError(`cannot load the native module: ${reason}${hint}`);
  }
}

/** Returns all of standard input as a Buffer. */
function readStream(stream) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    stream.on('data', (c) => chunks.push(c));
    stream.on('end', () => resolve(Buffer.concat(chunks)));
    stream.on('error', reject);
  });
}

/** Writes a unified diff to `out`; the diff code is loaded only when a diff is asked for. */
function writeDiff(out, oldText, newText, options) {
  require('./diff').writeUnifiedDiff((s) => out.write(s), oldText, newText, options);
}

/** Returns the subset of the options that the string functions read. */
function formatOptionsOf(options) {
  const out = {};
  for (const key of ['width', 'wrap', 'orderedList', 'flavor']) {
    if (options[key] !== undefined) out[key] = options[key];
  }
  return out;
}

/** Returns the description of a failed file access: "No such file or directory (os error 2)". */
function describeFileError(e) {
  // Node's own message names the path, which is printed (quoted) already.
  const known = typeof e.errno === 'number' ? util.getSystemErrorMap().get(e.errno) : undefined;
  if (known === undefined) return String(e && e.message ? e.message : e);
  return `${known[1].charAt(0).toUpperCase()}${known[1].slice(1)} (os error ${-e.errno})`;
}

/** Returns the one-line text of a failure the library threw. */
function messageOf(e) {
  return String(e && e.message ? e.message : e).split('\n')[0];
}

/** Formats or checks standard input; returns the exit code. */
async function runStdin(lib, request, io) {
  const bytes = await readStream(io.stdin);
  const fail = (message, code) => {
    // An editor that pipes its buffer through `format -` puts back whatever
    // comes out: on failure that is the text as it came in.
    if (request.command === 'format') io.out.write(bytes);
    io.err.write(`${painter(io.errColor)('red', 'error')}: ${kStdinName}: ${message}\n`);
    return code;
  };
  let text;
  try {
    text = new TextDecoder('utf-8', { fatal: true, ignoreBOM: true }).decode(bytes);
  } catch (e) {
    if (e && e.code === 'ERR_ENCODING_INVALID_ENCODED_DATA') return fail('stream did not contain valid UTF-8', kExitFindings);
    return fail(messageOf(e), kExitFailure);
  }
  // With --stdin-filepath the text is taken for that file: its
  // configuration applies, and when the file is ignored the text is left
  // as it is.
  let options = request.options;
  if (request.stdinFilepath !== null) {
    const file = path.resolve(request.stdinFilepath);
    if (!request.noIgnore && new IgnoreRules(process.cwd()).isIgnored(file, false)) {
      if (request.command === 'format') io.out.write(bytes);
      else if (!request.quiet) io.out.write(`${painter(io.outColor)('bold', checkSummary(0, 0, 0))}\n`);
      return kExitOk;
    }
    options = new Options(request).forDir(path.dirname(file));
  }
  let result;
  try {
    result = lib.formatMarkdownWithResult(text, formatOptionsOf(options));
  } catch (e) {
    return fail(messageOf(e), kExitFailure);
  }
  const { content, changed } = result;
  if (request.command === 'format') {
    io.out.write(content);
    return kExitOk;
  }
  if (changed) {
    if (request.diff) {
      writeDiff(io.out, text, content, { oldLabel: kStdinName, newLabel: kStdinName, color: io.outColor });
    } else if (!request.quiet) {
      io.out.write(`${painter(io.outColor)('yellow', kStdinName)}\n`);
    }
  }
  if (!request.quiet) io.out.write(`${painter(io.outColor)('bold', checkSummary(1, changed ? 1 : 0, 0))}\n`);
  return changed ? kExitFindings : kExitOk;
}

/** Writes the diff of what formatting would change in one file. */
function writeFileDiff(lib, filePath, options, io) {
  const name = quoteName(filePath);
  const error = (message) => io.err.write(`${painter(io.errColor)('red', 'error')}: ${name}: ${message}\n`);
  let text;
  try {
    text = fs.readFileSync(filePath, 'utf8');
  } catch (e) {
    error(`Failed to read: ${describeFileError(e)}`);
    return;
  }
  let formatted;
  try {
    formatted = lib.formatMarkdown(text, formatOptionsOf(options));
  } catch (e) {
    error(messageOf(e));
    return;
  }
  writeDiff(io.out, text, formatted, { oldLabel: name, newLabel: name, color: io.outColor });
}

/**
 * Writes what discovery skipped for one pattern: each link it left alone,
 * and when the pattern found nothing, why, where the library can tell.
 */
function writeWarnings(pattern, found, io) {
  const label = painter(io.errColor)('yellow', 'warning');
  let reason = '';
  // A library built before warnings existed (TIDYMARK_BINARY) has none.
  for (const w of found.warnings ?? []) {
    switch (w.kind) {
      case 'linkOutside': {
        // The message names the target in single quotes; quoted here like
        // any name instead.
        const what = w.target === undefined ? w.message : w.message.replace(`'${w.target}'`, () => quoteInMessage(w.target));
        io.err.write(`${label}: ${quoteName(w.path)}: ${what}\n`);
        break;
      }
      case 'defaultExclusion':
        reason = `: ${quoteInMessage(w.name)} is one of the default exclusions (use --no-default-excludes to include it)`;
        break;
      case 'notRegularFile':
        reason = `: it ${w.message}`;
        break;
      case 'unsafeFormat':
        // Not a search's: files.js hands it on with the file's result.
        break;
    }
  }
  if (found.length === 0) io.err.write(`${label}: no Markdown files found for ${quoteInMessage(pattern)}${reason}\n`);
}

/** Checks or formats the files the patterns find; returns the exit code. */
function runFiles(lib, request, io) {
  const patterns = request.patterns.length > 0 ? request.patterns : ['.'];
  const report = (results) => reportResults(request.command, results, {
    out: io.out,
    err: io.err,
    quiet: request.quiet,
    // With --diff the diff headers already name the files.
    listChanged: !request.diff,
    outColor: io.outColor,
    errColor: io.errColor,
  });
  const results = [];
  try {
    // Each pattern is searched on its own, which gives the same results as
    // one search of all (discovery neither sorts nor de-duplicates across
    // patterns) and shows which pattern found nothing, most often a typo.
    const runner = patternRunner(lib, request);
    for (const pattern of patterns) {
      const { found, results: done, unsafe } = runner.run(pattern);
      const badName = found.length === 0 ? invalidArgumentName(pattern) : undefined;
      if (badName !== undefined) {
        // Not a search that found nothing: the name as typed cannot be looked for.
        results.push({ path: pattern, changed: false, error: `Failed to read: the name is not valid UTF-8: ${badName}` });
        continue;
      }
      if (!request.quiet) {
        writeWarnings(pattern, found, io);
        // A check counts such a file as formatted: it must not pass it in
        // silence.
        for (const w of unsafe) io.err.write(`${painter(io.errColor)('yellow', 'warning')}: ${quoteName(w.path)}: ${w.message}\n`);
      }
      // One push per result: spreading a long array into push() overflows the stack.
      for (const r of done) results.push(r);
    }
    if (request.diff) {
      for (const r of results) {
        // Nobody reads the diffs once the output is closed.
        if (io.out.failed) break;
        if (r.changed && r.error === undefined) writeFileDiff(lib, r.path, runner.optionsOf(r.path), io);
      }
    }
  } catch (e) {
    // Files may have been rewritten already: say which before the failure.
    if (results.length > 0 || !(e instanceof UsageError)) report(results);
    throw e;
  }
  const { changed, errors } = report(results);
  if (errors > 0) return kExitFindings;
  return request.command === 'check' && changed > 0 ? kExitFindings : kExitOk;
}

/** Runs the command on the wrapped streams of `io`; resolves to the exit code. */
async function run(argv, io) {
  try {
    const request = parseArgs(argv, { pathSeparators: path.sep === '/' ? '/' : `/${path.sep}` });
    if (request.help) {
      io.out.write(kUsage);
      return kExitOk;
    }
    if (request.version) {
      io.out.write(`tidymark ${require('../../package.json').version}\n`);
      return kExitOk;
    }
    const lib = loadLibrary();
    if (request.patterns.length === 1 && request.patterns[0] === '-') return await runStdin(lib, request, io);
    return runFiles(lib, request, io);
  } catch (e) {
    if (e instanceof UsageError) {
      io.err.write(`tidymark: ${e.message}\nRun 'tidymark --help' for the usage.\n`);
      return kExitFailure;
    }
    if (e instanceof ToolError) {
      io.err.write(`tidymark: ${e.message}\n`);
      return kExitFailure;
    }
    // Anything else is a fault in tidymark; the stack helps to report it.
    io.err.write(`tidymark: internal error: ${e && e.stack ? e.stack : e}\n`);
    return kExitFailure;
  }
}

/**
 * Runs the command with the arguments after the program name and the
 * streams and environment in `io`; resolves to the exit code.
 */
async function main(argv, io) {
  const env = io.env || {};
  const out = new Output(io.stdout);
  const err = new Output(io.stderr);
  // Each stream sends what the other has gathered before it writes, so the
  // lines of the two keep their order where they meet (a terminal, 2>&1).
  err.precededBy = out;
  out.precededBy = err;
  let code = await run(argv, {
    stdin: io.stdin,
    out,
    err,
    outColor: wantsColor(io.stdout, env),
    errColor: wantsColor(io.stderr, env),
  });
  await out.finish();
  // A reader that closed the pipe wanted no more; the exit code still says
  // what was found. Any other failure means output was lost.
  if (out.error !== null && out.error.code !== 'EPIPE') {
    err.write(`tidymark: cannot write to standard output: ${messageOf(out.error)}\n`);
    code = kExitFailure;
  }
  await err.finish();
  return code;
}

module.exports = { main };
