'use strict';
// How the command prints a file name or a word someone typed. Most names go
// out as they are. A name holding a control character would do harm raw: a
// line feed splits the line it is on (and a diff header with it), an escape
// sequence reaches the terminal and recolours or rewrites it. Such a name,
// and one that starts with a double quote so that it cannot be taken for a
// quoted one, is printed the way git quotes paths: in double quotes, with C
// escapes and the UTF-8 bytes of other control characters in octal. GNU
// patch reads that form back from a diff header.

// Control characters (Unicode category Cc: C0, DEL and C1), or a leading
// double quote.
const kNeedsQuoting = /\p{Cc}|^"/u;
const kEscapes = { '"': '\\"', '\\': '\\\\', '\x07': '\\a', '\b': '\\b', '\t': '\\t', '\n': '\\n', '\v': '\\v', '\f': '\\f', '\r': '\\r' };

/** Returns whether `name` is printed quoted. */
function needsQuoting(name) {
  return kNeedsQuoting.test(name);
}

/** Returns `name` in double quotes with C escapes (see above). */
function cQuote(name) {
  let out = '"';
  for (const ch of name) {
    if (kEscapes[ch] !== undefined) {
      out += kEscapes[ch];
    } else if (/\p{Cc}/u.test(ch)) {
      for (const byte of Buffer.from(ch, 'utf8')) out += `\\${byte.toString(8).padStart(3, '0')}`;
    } else {
      out += ch;
    }
  }
  return `${out}"`;
}

/** Returns a file name as it is printed on a line of its own or in a diff header. */
function quoteName(name) {
  return needsQuoting(name) ? cQuote(name) : name;
}

/** Returns a name or word inside a message: 'in single quotes', or quoted as above. */
function quoteInMessage(text) {
  return needsQuoting(text) ? cQuote(text) : `'${text}'`;
}

module.exports = { quoteName, quoteInMessage, needsQuoting };
