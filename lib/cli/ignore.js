'use strict';
// Which files the command leaves alone: inside a git work tree the files git
// ignores (git is asked, its rules are not re-implemented), and the files a
// `.tidymarkignore` names in gitignore syntax (read by the `ignore`
// package). A `.tidymarkignore` counts in the current directory and at the
// top of a directory searched. Files named on the command line are never
// ignored; --no-ignore turns all of this off.
const fs = require('fs');
const path = require('path');
const { spawnSync } = require('child_process');
const ignore = require('ignore');

const kIgnoreFile = '.tidymarkignore';
// git's answer for a large tree is a list of paths; more than enough room.
const kMaxGitOutput = 1 << 30;

/** Returns `p` relative to `root` with "/" separators, or null when outside it. */
function relativeTo(root, p) {
  const rel = path.relative(root, p);
  if (rel === '' || rel.startsWith('..') || path.isAbsolute(rel)) return null;
  return rel.split(path.sep).join('/');
}

function git(cwd, args) {
  const r = spawnSync('git', ['-C', cwd, ...args], { encoding: 'utf8', maxBuffer: kMaxGitOutput, stdio: ['ignore', 'pipe', 'ignore'] });
  return r.status === 0 ? r.stdout : null;
}

class IgnoreRules {
  /** Reads the `.tidymarkignore` of `cwd` (absolute); git is asked lazily. */
  constructor(cwd) {
    this.cwd = cwd;
    this.topOfDir = new Map();  // directory -> git work tree top, or null
    this.ignoredIn = new Map(); // work tree top -> { files, dirs }
    this.rules = [];            // { root, ig }
    this.rootsRead = new Set();
    this.addIgnoreFile(cwd);
  }

  /** Adds the `.tidymarkignore` at the top of the directory `root` (absolute), if any. */
  addIgnoreFile(root) {
    if (this.rootsRead.has(root)) return;
    this.rootsRead.add(root);
    let text;
    try {
      text = fs.readFileSync(path.join(root, kIgnoreFile), 'utf8');
    } catch {
      return;
    }
    this.rules.push({ root, ig: ignore().add(text) });
  }

  /** Returns the top of the git work tree holding directory `dir`, or null. */
  gitTop(dir) {
    if (this.topOfDir.has(dir)) return this.topOfDir.get(dir);
    // git is asked only in the nearest directory upwards that holds a
    // ".git" (a work tree's top, or a nested one), not once a directory.
    const visited = [];
    let top = null;
    for (let d = dir; ; d = path.dirname(d)) {
      if (this.topOfDir.has(d)) {
        top = this.topOfDir.get(d);
        break;
      }
      visited.push(d);
      if (fs.existsSync(path.join(d, '.git'))) {
        const out = git(d, ['rev-parse', '--show-toplevel']);
        top = out === null ? null : path.resolve(out.replace(/\n$/, ''));
        break;
      }
      if (path.dirname(d) === d) break;
    }
    for (const d of visited) this.topOfDir.set(d, top);
    return top;
  }

  /** Returns whether anything under directory `dir` (absolute) can be ignored. */
  mayIgnore(dir) {
    return this.rules.length > 0 || this.gitTop(dir) !== null;
  }

  /** Returns what git ignores in the work tree `top`: paths of files and directories ("dir/"). */
  gitIgnored(top) {
    let found = this.ignoredIn.get(top);
    if (found !== undefined) return found;
    // Untracked paths that the ignore rules match, a whole ignored
    // directory as one entry; tracked files are never ignored.
    const out = git(top, ['ls-files', '-z', '--others', '--ignored', '--exclude-standard', '--directory']) || '';
    found = new Set(out.split('\0').filter((p) => p !== ''));
    this.ignoredIn.set(top, found);
    return found;
  }

  /** Returns whether the file or directory at `p` (absolute) is ignored. */
  isIgnored(p, isDir) {
    for (const { root, ig } of this.rules) {
      const rel = relativeTo(root, p);
      if (rel !== null && ig.ignores(isDir ? `${rel}/` : rel)) return true;
    }
    const top = this.gitTop(isDir ? p : path.dirname(p));
    if (top === null) return false;
    const rel = relativeTo(top, p);
    if (rel === null) return false;
    const ignored = this.gitIgnored(top);
    if (ignored.size === 0) return false;
    if (ignored.has(isDir ? `${rel}/` : rel)) return true;
    // An ignored directory above it.
    for (let i = rel.indexOf('/'); i >= 0; i = rel.indexOf('/', i + 1)) {
      if (ignored.has(rel.slice(0, i + 1))) return true;
    }
    return false;
  }
}

/** Returns `p` with the glob wildcards in it matching only themselves. */
function escapeGlob(p) {
  return p.replace(/[[*?]/g, (c) => `[${c}]`);
}

/** Returns the path of `name` inside the pattern directory `dir`. */
function joinPattern(dir, name) {
  if (dir === '.') return name;
  return /[/\\]$/.test(dir) ? `${dir}${name}` : `${dir}/${name}`;
}

/**
 * Returns the patterns that search the directory pattern `dir` without
 * entering an ignored directory: the directory itself when nothing below it
 * is ignored, else for each directory on the way down to an ignored one a
 * pattern for the Markdown files in it and the patterns of its
 * subdirectories. Directories named in `excluded` are left to the library,
 * which does not enter them either.
 */
function searchPatterns(dir, rules, excluded) {
  const visit = (pattern, abs) => {
    let entries;
    try {
      entries = fs.readdirSync(abs, { withFileTypes: true });
    } catch {
      return { pure: true, patterns: [pattern] };  // the library reports it
    }
    let pure = true;
    const below = [];
    for (const e of entries) {
      if (!e.isDirectory() || excluded.has(e.name)) continue;
      const child = path.join(abs, e.name);
      if (rules.isIgnored(child, true)) {
        pure = false;
        continue;
      }
      const r = visit(joinPattern(pattern, e.name), child);
      if (!r.pure) pure = false;
      below.push(r);
    }
    if (pure) return { pure: true, patterns: [pattern] };
    const patterns = [joinPattern(escapeGlob(pattern), '*.md')];
    for (const r of below) patterns.push(...r.patterns);
    return { pure: false, patterns };
  };
  return visit(dir, path.resolve(dir)).patterns;
}

/** Compares two paths component by component, names in byte order, as the library's walk orders them. */
function comparePaths(a, b) {
  const pa = a.split(/[/\\]/);
  const pb = b.split(/[/\\]/);
  for (let i = 0; i < pa.length && i < pb.length; i++) {
    if (pa[i] !== pb[i]) return Buffer.compare(Buffer.from(pa[i]), Buffer.from(pb[i]));
  }
  return pa.length - pb.length;
}

module.exports = { IgnoreRules, searchPatterns, comparePaths, relativeTo };
