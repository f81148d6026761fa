'use strict';
// Configuration files of the command: for a Markdown file, the nearest
// `.tidymarkrc.json`, or `package.json` with a "tidymark" key, in its
// directory or above, up to the file system root or the top of the git work
// tree it is in (the directory holding `.git`). The library reads no files:
// the command resolves the options here and passes them on.
const fs = require('fs');
const path = require('path');
const { UsageError, suggestion, listWords, kWordOptions, kMaxWidth } = require('./args');
const { quoteInMessage: q } = require('./quote');

const kRcName = '.tidymarkrc.json';
const kPackageName = 'package.json';
const kPackageKey = 'tidymark';

// The keys a configuration may hold, with the option they set.
const kKeys = ['width', 'wrap', 'orderedList', 'flavor', 'exclude'];

/** Returns how messages name `file`: relative to the current directory when inside it. */
function shown(file) {
  const rel = path.relative(process.cwd(), file);
  return rel !== '' && !rel.startsWith('..') && !path.isAbsolute(rel) ? rel : file;
}

/** Returns the parsed JSON of `file`, or throws a UsageError naming it. */
function readJson(file) {
  let text;
  try {
    text = fs.readFileSync(file, 'utf8');
  } catch (e) {
    throw new UsageError(`cannot read the configuration ${q(shown(file))}: ${e.message}`);
  }
  try {
    return JSON.parse(text);
  } catch (e) {
    throw new UsageError(`${q(shown(file))} is not valid JSON: ${e.message}`);
  }
}

/** Returns the options a configuration object sets, or throws a UsageError naming `file`. */
function readConfig(value, file, where = '') {
  const bad = (message) => new UsageError(`${q(shown(file))}${where}: ${message}`);
  if (value === null || typeof value !== 'object' || Array.isArray(value)) {
    throw bad('the configuration must be a JSON object');
  }
  const options = {};
  for (const [key, v] of Object.entries(value)) {
    switch (key) {
      case 'width':
        if (!Number.isInteger(v) || v < 0 || v > kMaxWidth) {
          throw bad(`"width" takes a whole number from 0 to ${kMaxWidth}, not ${JSON.stringify(v)}`);
        }
        options.width = v;
        break;
      case 'wrap':
      case 'orderedList':
      case 'flavor': {
        const words = kWordOptions[key];
        const word = typeof v === 'string' ? v.replace(/[A-Z]/g, (c) => c.toLowerCase()) : undefined;
        if (!words.includes(word)) {
          const hint = typeof v === 'string' ? suggestion(v, words) : '';
          throw bad(`"${key}" takes ${listWords(words.map((w) => `"${w}"`))}, not ${JSON.stringify(v)}${hint}`);
        }
        options[key] = word;
        break;
      }
      case 'exclude':
        if (!Array.isArray(v) || v.some((name) => typeof name !== 'string' || name === '' || /[/\\]/.test(name))) {
          throw bad('"exclude" takes a list of file or directory names (one name each, not a path)');
        }
        options.exclude = [...v];
        break;
      default:
        throw bad(`unknown key ${JSON.stringify(key)}${suggestion(key, kKeys)}; the keys are ${listWords(kKeys, 'and')}`);
    }
  }
  return options;
}

/** Returns the options of the configuration file `file` (given with --config). */
function loadConfigFile(file) {
  const value = readJson(file);
  if (path.basename(file) === kPackageName) {
    if (value === null || typeof value !== 'object' || !(kPackageKey in value)) {
      throw new UsageError(`${q(shown(file))} has no "${kPackageKey}" key`);
    }
    return readConfig(value[kPackageKey], file, ` ("${kPackageKey}")`);
  }
  return readConfig(value, file);
}

/**
 * Finds the configuration of each directory, reading each file once.
 * `lookup(dir)` returns { options, file } for the nearest configuration at or
 * above `dir`, or { options: {}, file: null } when there is none.
 */
class ConfigResolver {
  constructor() {
    this.byDir = new Map();
  }

  /** Returns the configuration that applies in directory `dir` (absolute). */
  lookup(dir) {
    const cached = this.byDir.get(dir);
    if (cached !== undefined) return cached;
    const found = this.find(dir);
    this.byDir.set(dir, found);
    return found;
  }

  find(dir) {
    const rc = path.join(dir, kRcName);
    if (isFile(rc)) return { options: readConfig(readJson(rc), rc), file: rc };
    const pkg = path.join(dir, kPackageName);
    if (isFile(pkg)) {
      const value = readJson(pkg);
      if (value !== null && typeof value === 'object' && kPackageKey in value) {
        return { options: readConfig(value[kPackageKey], pkg, ` ("${kPackageKey}")`), file: pkg };
      }
    }
    const parent = path.dirname(dir);
    // The top of a git work tree is as far as a project's configuration goes.
    if (parent === dir || fs.existsSync(path.join(dir, '.git'))) return { options: {}, file: null };
    return this.lookup(parent);
  }
}

function isFile(p) {
  try {
    return fs.statSync(p).isFile();
  } catch {
    return false;
  }
}

module.exports = { ConfigResolver, loadConfigFile, readConfig };
