'use strict';
// How the command turns its patterns into results: the library finds the
// files and checks them; the command then drops the files that are ignored,
// works out each file's options from its configuration file and the
// command line, and checks or formats each group of files that share
// options in one call. Nothing is written before every configuration has
// been read, so a broken one stops the run with no file touched.
const fs = require('fs');
const path = require('path');
const { ConfigResolver, loadConfigFile } = require('./config');
const { IgnoreRules, searchPatterns, comparePaths } = require('./ignore');

const kDefaultExcludes = ['node_modules', 'target', '.git', 'vendor', 'dist', 'build'];

/** Returns the kind of what `p` names: 'dir', 'file' or null. */
function kindOf(p) {
  try {
    const st = fs.statSync(p);
    if (st.isDirectory()) return 'dir';
    if (st.isFile()) return 'file';
  } catch {
    // A pattern, or nothing.
  }
  return null;
}

/** Returns the library options for the command-line options over those of a configuration. */
function merge(config, cli) {
  const options = { ...config, ...cli };
  const exclude = [...(config.exclude || []), ...(cli.exclude || [])];
  if (exclude.length > 0) options.exclude = exclude;
  else delete options.exclude;
  return options;
}

/** Returns a key that is equal for equal options. */
function keyOf(options) {
  return JSON.stringify(['width', 'wrap', 'orderedList', 'flavor', 'noDefaultExcludes', 'exclude'].map((k) => options[k]));
}

/** Resolves options per file: --config, --no-config or the nearest configuration file. */
class Options {
  constructor(request) {
    this.cli = request.options;
    this.fixed = request.noConfig ? {} : request.config !== null ? loadConfigFile(request.config) : null;
    this.resolver = new ConfigResolver();
  }

  /** Returns the options for a file in directory `dir` (absolute). */
  forDir(dir) {
    const config = this.fixed !== null ? this.fixed : this.resolver.lookup(dir).options;
    return merge(config, this.cli);
  }
}

/** Returns whether a path component of `rel` is one of `names`. */
function hasExcludedName(rel, names) {
  return rel.split(/[/\\]/).some((part) => names.includes(part));
}

/** Returns the unsafeFormat warnings of a call's results by path. */
function unsafeWarnings(results) {
  return new Map((results.warnings ?? []).filter((w) => w.kind === 'unsafeFormat').map((w) => [w.path, w]));
}

/**
 * Returns the function that runs `check` or `format` over one pattern:
 * run(pattern) returns { found, results, unsafe }, `found` being what the
 * library found (with the `warnings` of its search) less the ignored files,
 * `results` the final results and `unsafe` the unsafeFormat warnings of the
 * files in `results` (a check counts them as formatted). Also
 * returns optionsOf(path), the options a file got.
 */
function patternRunner(lib, request) {
  const cwd = process.cwd();
  const options = new Options(request);
  const rules = request.noIgnore ? null : new IgnoreRules(cwd);
  const perFile = new Map();  // path -> options

  const run = (pattern) => {
    const kind = kindOf(pattern);
    const root = kind === 'dir' ? path.resolve(pattern) : kind === 'file' ? path.dirname(path.resolve(pattern)) : cwd;
    const rootOptions = options.forDir(root);
    const excluded = new Set([...(rootOptions.noDefaultExcludes ? [] : kDefaultExcludes), ...(rootOptions.exclude || [])]);
    let searches = [pattern];
    if (kind === 'dir' && rules !== null) {
      rules.addIgnoreFile(root);
      if (rules.mayIgnore(root)) searches = searchPatterns(pattern, rules, excluded);
    }
    // The library finds the files and checks them with the options of the
    // pattern's directory; nothing is written yet.
    const found = [];
    found.warnings = [];
    // Found files that the check with the root's options warned about.
    const unsafeFirst = new Map();
    for (const search of searches) {
      const r = lib.checkFiles([search], rootOptions);
      // The search's warnings belong to the pattern; an unsafeFormat one to
      // its file's result, and only under the options that file gets.
      for (const w of r.warnings ?? []) {
        if (w.kind !== 'unsafeFormat') found.warnings.push(w);
      }
      const unsafe = unsafeWarnings(r);
      for (const x of r) {
        if (unsafe.has(x.path)) unsafeFirst.set(x, unsafe.get(x.path));
        if (kind === 'file') {
          found.push(x);  // named directly: always processed
          perFile.set(x.path, rootOptions);
          continue;
        }
        const abs = path.resolve(x.path);
        if (rules !== null && rules.isIgnored(abs, false)) continue;
        const own = options.forDir(path.dirname(abs));
        // A nearer configuration's exclusions apply below it.
        if (own.exclude && hasExcludedName(path.relative(root, abs), own.exclude)) continue;
        perFile.set(x.path, own);
        found.push(x);
      }
    }
    if (searches.length > 1) found.sort((a, b) => comparePaths(a.path, b.path));

    // Check again, or format, each group of files with its own options; a
    // file checked with its own options and found formatted is done. One
    // that cannot be formatted safely goes to formatFiles too, which says
    // so with its error.
    const groups = new Map();
    for (const r of found) {
      const own = perFile.get(r.path);
      const same = keyOf(own) === keyOf(rootOptions);
      const done = request.command === 'check' || (!r.changed && !unsafeFirst.has(r));
      if (r.error !== undefined || (same && done)) continue;
      const key = keyOf(own);
      if (!groups.has(key)) groups.set(key, { options: own, items: [] });
      groups.get(key).items.push(r);
    }
    const redone = new Map();
    // The warnings of the files checked again, by their first result.
    const unsafeRedone = new Map();
    for (const { options: own, items } of groups.values()) {
      const call = request.command === 'check' ? lib.checkFiles : lib.formatFiles;
      let out = call(items.map((r) => r.path), own);
      let unsafe = unsafeWarnings(out);
      // A file named directly gives one result, unless it went away since.
      if (out.length !== items.length || out.some((x, i) => x.path !== items[i].path)) {
        unsafe = new Map();
        out = items.map((r) => {
          const one = call([r.path], own);
          for (const [p, w] of unsafeWarnings(one)) unsafe.set(p, w);
          return one[0] || { path: r.path, changed: false, error: 'Failed to read: it is gone' };
        });
      }
      items.forEach((r, i) => {
        redone.set(r, out[i]);
        if (unsafe.has(out[i].path)) unsafeRedone.set(r, unsafe.get(out[i].path));
      });
    }
    const results = found.map((r) => redone.get(r) || r);
    // formatFiles reports such a file with its error instead.
    const unsafe = request.command !== 'check' ? [] : found
      .map((r) => (redone.has(r) ? unsafeRedone.get(r) : unsafeFirst.get(r)))
      .filter((w) => w !== undefined);
    return { found, results, unsafe };
  };
  return { run, optionsOf: (p) => perFile.get(p) || options.forDir(path.dirname(path.resolve(p))) };
}

module.exports = { patternRunner, Options };
