'use strict';
// Reads the command line of `tidymark` into a plain request. Unlike the
// library, which falls back to defaults for words it does not know, the
// command refuses anything it does not understand: a person typed it, and a
// silent default would hide the typo.

/** A mistake on the command line; the message is shown with exit code 2. */
class UsageError extends Error {}

const { quoteInMessage: q } = require('./quote');

const kCommands = ['format', 'check'];
const kWrapWords = ['always', 'never', 'preserve'];
const kOrderedListWords = ['ascending', 'one'];
const kFlavorWords = ['commonmark', 'gfm'];
// The library takes the width as an unsigned 32-bit integer.
const kMaxWidth = 0xffffffff;

// Every option, with the kind of value it takes. Value options accept both
// `--opt value` and `--opt=value`; flags accept no value.
const kOptions = {
  '--width': { value: 'N' },
  '--wrap': { value: kWrapWords.join('|'), words: kWrapWords },
  '--ordered-list': { value: kOrderedListWords.join('|'), words: kOrderedListWords },
  '--flavor': { value: kFlavorWords.join('|'), words: kFlavorWords },
  '--exclude': { value: 'NAME' },
  '--no-default-excludes': {},
  '--config': { value: 'FILE' },
  '--no-config': {},
  '--no-ignore': {},
  '--stdin-filepath': { value: 'PATH' },
  '--diff': {},
  '--quiet': {},
  '--help': {},
  '--version': {},
};
const kShortOptions = { '-h': '--help', '-q': '--quiet' };

/** Returns the edit distance of two short words. */
function editDistance(a, b) {
  let row = Array.from({ length: b.length + 1 }, (_, j) => j);
  for (let i = 1; i <= a.length; i++) {
    const next = [i];
    for (let j = 1; j <= b.length; j++) {
      next[j] = Math.min(row[j] + 1, next[j - 1] + 1, row[j - 1] + (a[i - 1] === b[j - 1] ? 0 : 1));
    }
    row = next;
  }
  return row[b.length];
}

// A suggestion is offered only when the typo is small next to the word, so
// that "--foo" does not turn into "did you mean --diff?".
const kMaxSuggestionDistance = 2;

/** Returns " (did you mean X?)" for the closest candidate, or "". */
function suggestion(word, candidates) {
  let best = null;
  let bestDistance = kMaxSuggestionDistance + 1;
  for (const c of candidates) {
    const d = editDistance(word.toLowerCase(), c);
    if (d < bestDistance) {
      best = c;
      bestDistance = d;
    }
  }
  return best !== null && bestDistance < word.length ? ` (did you mean ${best}?)` : '';
}

/** Returns the list "a, b or c" (or "a, b and c") for a message. */
function listWords(words, conjunction = 'or') {
  if (words.length < 2) return words.join('');
  return `${words.slice(0, -1).join(', ')} ${conjunction} ${words[words.length - 1]}`;
}

/** Returns the word of a closed set that `value` names, ignoring ASCII case. */
function readWord(name, value, words) {
  const lower = value.replace(/[A-Z]/g, (c) => c.toLowerCase());
  if (words.includes(lower)) return lower;
  throw new UsageError(`${name} takes ${listWords(words)}, not ${q(value)}${suggestion(value, words)}`);
}

/** Returns the width that `value` names. */
function readWidth(value) {
  if (!/^[0-9]+$/.test(value) || Number(value) > kMaxWidth) {
    throw new UsageError(`--width takes a whole number of columns from 0 to ${kMaxWidth}, not ${q(value)}`);
  }
  return Number(value);
}

/** Returns the exclusion name `value`; a path could never match one. */
function readExcludeName(value, pathSeparators) {
  if (value === '') throw new UsageError('--exclude takes a file or directory name, not an empty text');
  if ([...pathSeparators].some((sep) => value.includes(sep))) {
    throw new UsageError(
      `--exclude takes a single file or directory name, not the path ${q(value)}; ` +
        'it excludes that name at every level of the tree');
  }
  // Names are compared whole, so a pattern would silently match nothing.
  if (/[*?[]/.test(value)) {
    throw new UsageError(
      `--exclude takes a file or directory name, not the pattern ${q(value)}; ` +
        'it skips files and directories with exactly that name');
  }
  return value;
}

/**
 * Returns the request the arguments describe:
 * { command, patterns, options, diff, quiet, help, version }, where
 * `options` holds only the library options that were given. Throws a
 * UsageError for anything it does not accept.
 */
function parseArgs(argv, { pathSeparators = '/' } = {}) {
  const request = {
    command: null,
    patterns: [],
    options: {},
    diff: false,
    quiet: false,
    config: null,      // --config FILE
    noConfig: false,
    noIgnore: false,
    stdinFilepath: null,
    help: false,
    version: false,
  };
  const exclude = [];
  let onlyPatterns = false;
  for (let i = 0; i < argv.length; i++) {
    const arg = argv[i];
    if (onlyPatterns || arg === '-' || !arg.startsWith('-')) {
      if (request.command === null && !onlyPatterns) {
        if (!kCommands.includes(arg)) {
          throw new UsageError(
            `unknown command ${q(arg)}; the commands are ${listWords(kCommands, 'and')}${suggestion(arg, kCommands)}`);
        }
        request.command = arg;
      } else {
        request.patterns.push(arg);
      }
      continue;
    }
    if (arg === '--') {
      onlyPatterns = true;
      continue;
    }
    const eq = arg.indexOf('=');
    const name = kShortOptions[arg] || (arg.startsWith('--') && eq > 0 ? arg.slice(0, eq) : arg);
    const spec = kOptions[name];
    if (!spec) {
      throw new UsageError(
        `unknown option ${q(name)}${suggestion(name, Object.keys(kOptions))}; ` +
          `the options are ${listWords(Object.keys(kOptions), 'and')}`);
    }
    let value;
    if (spec.value === undefined) {
      if (eq > 0 && arg.startsWith('--')) throw new UsageError(`${name} takes no value`);
    } else if (eq > 0 && arg.startsWith('--')) {
      value = arg.slice(eq + 1);
    } else if (i + 1 < argv.length) {
      value = argv[++i];
    } else {
      throw new UsageError(`${name} needs a value: ${name} ${spec.value}`);
    }
    switch (name) {
      case '--width': request.options.width = readWidth(value); break;
      case '--wrap': request.options.wrap = readWord(name, value, spec.words); break;
      case '--ordered-list': request.options.orderedList = readWord(name, value, spec.words); break;
      case '--flavor': request.options.flavor = readWord(name, value, spec.words); break;
      case '--exclude': exclude.push(readExcludeName(value, pathSeparators)); break;
      case '--no-default-excludes': request.options.noDefaultExcludes = true; break;
      case '--config': request.config = value; break;
      case '--no-config': request.noConfig = true; break;
      case '--no-ignore': request.noIgnore = true; break;
      case '--stdin-filepath': request.stdinFilepath = value; break;
      case '--diff': request.diff = true; break;
      case '--quiet': request.quiet = true; break;
      case '--help': request.help = true; break;
      case '--version': request.version = true; break;
    }
  }
  if (exclude.length > 0) request.options.exclude = exclude;
  if (request.help || request.version) return request;
  if (request.command === null) throw new UsageError(`no command given; the commands are ${listWords(kCommands, 'and')}`);
  if (request.diff && request.command !== 'check') {
    throw new UsageError('--diff goes with check: tidymark check --diff shows what format would change');
  }
  if (request.patterns.includes('-') && request.patterns.length > 1) {
    throw new UsageError("the pattern '-' (standard input) cannot be combined with other patterns");
  }
  if (request.stdinFilepath !== null && !request.patterns.includes('-')) {
    throw new UsageError("--stdin-filepath goes with the pattern '-' (standard input)");
  }
  if (request.config !== null && request.noConfig) {
    throw new UsageError('--config and --no-config cannot be combined');
  }
  return request;
}

const kUsage = `Usage: tidymark format [options] [patterns...]
       tidymark check [options] [patterns...]

Formats Markdown files into one canonical CommonMark style.

Commands:
  format                rewrite the files that are not formatted, in place
  check                 report the files that are not formatted; change nothing

Patterns are directories (searched for *.md), file names or glob patterns;
none means the current directory. The pattern - reads standard input: format
writes the formatted text to standard output, check exits 1 when the text is
not formatted.

Options:
  --width N             line width for wrapping paragraphs (default 80)
  --wrap WORD           always, never or preserve (default preserve)
  --ordered-list WORD   ascending or one (default ascending)
  --flavor WORD         commonmark or gfm (GitHub Flavored Markdown; default
                        commonmark)
  --exclude NAME        also skip files and directories named NAME (repeatable)
  --no-default-excludes search node_modules, target, .git, vendor, dist and build too
  --config FILE         take the options from FILE instead of the nearest
                        .tidymarkrc.json or package.json "tidymark" key
  --no-config           read no configuration file
  --no-ignore           also check files that git or .tidymarkignore ignore
  --stdin-filepath PATH with -: the configuration, flavour and ignore rules of
                        PATH apply to standard input
  --diff                with check: show the changes format would make
  -q, --quiet           print only errors
  -h, --help            show this help
  --version             show the version

Exit codes: 0 all well, 1 files not formatted (check) or a file had an error,
2 usage error or failure of the tool itself.
`;

// The words each word-valued option takes, by option key.
const kWordOptions = { wrap: kWrapWords, orderedList: kOrderedListWords, flavor: kFlavorWords };

module.exports = { parseArgs, UsageError, kUsage, suggestion, listWords, kWordOptions, kMaxWidth };
