'use strict';
// The `tidymark` command: reads the command line, runs checkFiles or
// formatFiles (or the string functions for standard input) and reports.
// Returns the exit code instead of exiting, so that the streams drain.
const fs = require('fs');
const path = require('path');
const { parseArgs, UsageError, kUsage } = require('./args');
const { unifiedDiff } = require('./diff');
const { wantsColor, painter, reportResults, checkSummary } = require('./output');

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

/** Returns the subset of the options that the string functions read. */
function formatOptionsOf(options) {
  const out = {};
  for (const key of ['width', 'wrap', 'orderedList']) {
    if (options[key] !== undefined) out[key] = options[key];
  }
  return out;
}

/** Formats or checks standard input; returns the exit code. */
async function runStdin(lib, request, io) {
  const bytes = await readStream(io.stdin);
  let text;
  try {
    text = new TextDecoder('utf-8', { fatal: true, ignoreBOM: true }).decode(bytes);
  } catch (e) {
    io.stderr.write(`${painter(io.errColor)('red', 'error')}: ${kStdinName}: stream did not contain valid UTF-8\n`);
    return kExitFindings;
  }
  const { content, changed } = lib.formatMarkdownWithResult(text, formatOptionsOf(request.options));
  if (request.command === 'format') {
    io.stdout.write(content);
    return kExitOk;
  }
  if (changed) {
    if (request.diff) {
      io.stdout.write(unifiedDiff(text, content, { oldLabel: kStdinName, newLabel: kStdinName, color: io.outColor }));
    } else if (!request.quiet) {
      io.stdout.write(`${painter(io.outColor)('yellow', kStdinName)}\n`);
    }
  }
  if (!request.quiet) io.stdout.write(`${painter(io.outColor)('bold', checkSummary(1, changed ? 1 : 0, 0))}\n`);
  return changed ? kExitFindings : kExitOk;
}

/** Writes the diff of what formatting would change in one file. */
function writeFileDiff(lib, filePath, request, io) {
  let text;
  try {
    text = fs.readFileSync(filePath, 'utf8');
  } catch (e) {
    io.stderr.write(`${painter(io.errColor)('red', 'error')}: ${filePath}: Failed to read: ${e.message}\n`);
    return;
  }
  const formatted = lib.formatMarkdown(text, formatOptionsOf(request.options));
  io.stdout.write(unifiedDiff(text, formatted, { oldLabel: filePath, newLabel: filePath, color: io.outColor }));
}

/** Checks or formats the files the patterns find; returns the exit code. */
function runFiles(lib, request, io) {
  const patterns = request.patterns.length > 0 ? request.patterns : ['.'];
  const run = request.command === 'check' ? lib.checkFiles : lib.formatFiles;
  // One call per pattern gives the same results as one call with all of
  // them (discovery neither sorts nor de-duplicates across patterns), and
  // shows which pattern found nothing, which is most often a typo.
  const results = [];
  for (const pattern of patterns) {
    const found = run([pattern], request.options);
    if (found.length === 0 && !request.quiet) {
      io.stderr.write(`${painter(io.errColor)('yellow', 'warning')}: no Markdown files found for '${pattern}'\n`);
    }
    results.push(...found);
  }
  if (request.diff) {
    for (const r of results) {
      if (r.changed && r.error === undefined) writeFileDiff(lib, r.path, request, io);
    }
  }
  // With --diff the diff headers already name the files.
  const { changed, errors } = reportResults(request.command, results, {
    out: io.stdout,
    err: io.stderr,
    quiet: request.quiet,
    listChanged: !request.diff,
    outColor: io.outColor,
    errColor: io.errColor,
  });
  if (errors > 0) return kExitFindings;
  return request.command === 'check' && changed > 0 ? kExitFindings : kExitOk;
}

/**
 * Runs the command with the arguments after the program name and the
 * streams and environment in `io`; resolves to the exit code.
 */
async function main(argv, io) {
  const env = io.env || {};
  io = { ...io, outColor: wantsColor(io.stdout, env), errColor: wantsColor(io.stderr, env) };
  try {
    const request = parseArgs(argv, { pathSeparators: path.sep === '/' ? '/' : `/${path.sep}` });
    if (request.help) {
      io.stdout.write(kUsage);
      return kExitOk;
    }
    if (request.version) {
      io.stdout.write(`tidymark ${require('../../package.json').version}\n`);
      return kExitOk;
    }
    const lib = loadLibrary();
    if (request.patterns.length === 1 && request.patterns[0] === '-') return await runStdin(lib, request, io);
    return runFiles(lib, request, io);
  } catch (e) {
    if (e instanceof UsageError) {
      io.stderr.write(`tidymark: ${e.message}\nRun 'tidymark --help' for the usage.\n`);
      return kExitFailure;
    }
    if (e instanceof ToolError) {
      io.stderr.write(`tidymark: ${e.message}\n`);
      return kExitFailure;
    }
    // Anything else is a fault in tidymark; the stack helps to report it.
    io.stderr.write(`tidymark: internal error: ${e && e.stack ? e.stack : e}\n`);
    return kExitFailure;
  }
}

module.exports = { main };
