'use strict';
// A file name that is not valid UTF-8 reaches process.argv decoded lossily:
// each bad byte became U+FFFD, so the name no longer names the file and a
// search for it finds nothing. Such an argument is reported as an error
// rather than as "nothing found", with its bytes shown the way the library
// shows a name it could not read (`caf\xE9.md`). On Linux the bytes as typed
// are in /proc/self/cmdline; elsewhere the decoded text is all there is.
const fs = require('fs');

const kReplacement = '\uFFFD';
const strictUtf8 = new TextDecoder('utf-8', { fatal: true });

/** Returns whether `bytes` is valid UTF-8. */
function isUtf8(bytes) {
  try {
    strictUtf8.decode(bytes);
    return true;
  } catch {
    return false;
  }
}

/** Returns the arguments of this process as raw byte strings, or [] where they cannot be read. */
function rawArguments() {
  try {
    const all = fs.readFileSync('/proc/self/cmdline');
    const parts = [];
    let start = 0;
    for (let i = 0; i < all.length; ++i) {
      if (all[i] === 0) {
        parts.push(all.subarray(start, i));
        start = i + 1;
      }
    }
    return parts;
  } catch {
    return [];
  }
}

/** Returns `bytes` as text with each byte that is not part of valid UTF-8 written \xHH. */
function escapeInvalid(bytes) {
  let out = '';
  let i = 0;
  while (i < bytes.length) {
    // The longest valid sequence at i is at most 4 bytes.
    let taken = 0;
    for (let n = Math.min(4, bytes.length - i); n >= 1; --n) {
      const piece = bytes.subarray(i, i + n);
      if (isUtf8(piece)) {
        out += piece.toString('utf8');
        taken = n;
        break;
      }
    }
    if (taken === 0) {
      out += `\\x${bytes[i].toString(16).toUpperCase().padStart(2, '0')}`;
      taken = 1;
    }
    i += taken;
  }
  return out;
}

/**
 * Returns the name `pattern` stood for with its bad bytes escaped, when it
 * came from an argument that was not valid UTF-8; otherwise undefined.
 */
function invalidArgumentName(pattern, raw = rawArguments()) {
  if (!pattern.includes(kReplacement)) return undefined;
  for (const bytes of raw) {
    if (!isUtf8(bytes) && bytes.toString('utf8') === pattern) return escapeInvalid(bytes);
  }
  // Without the raw bytes (not Linux) the decoded text still shows where.
  return raw.length === 0 ? pattern : undefined;
}

module.exports = { invalidArgumentName, escapeInvalid };
