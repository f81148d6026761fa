'use strict';
// Normalises HTML the way the CommonMark test tools do before comparing a
// renderer's output with an example's expected HTML: white space runs
// collapse to one space outside <pre>, white space next to block-level tags
// goes, attributes are sorted, and character references are decoded (the
// characters that must stay escaped are written as &lt; &gt; &amp; &quot;).
const { decodeHTMLStrict } = require('entities');

const BLOCK_TAGS = new Set([
  'article', 'header', 'aside', 'hgroup', 'blockquote', 'hr', 'iframe',
  'body', 'li', 'map', 'button', 'object', 'canvas', 'ol', 'caption',
  'output', 'col', 'p', 'colgroup', 'pre', 'dd', 'progress', 'div',
  'section', 'dl', 'table', 'td', 'dt', 'tbody', 'embed', 'textarea',
  'fieldset', 'tfoot', 'figcaption', 'th', 'figure', 'thead', 'footer',
  'tr', 'form', 'ul', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'video', 'script',
  'style',
]);

const START_TAG = /^<([a-zA-Z][a-zA-Z0-9-]*)((?:\s+[^\s"'>\/=]+(?:\s*=\s*(?:"[^"]*"|'[^']*'|[^\s"'=<>`]+))?)*)\s*(\/?)>/;
const END_TAG = /^<\/([a-zA-Z][a-zA-Z0-9-]*)\s*>/;
const ATTRIBUTE = /([^\s"'>\/=]+)(?:\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s"'=<>`]+)))?/g;
const CHAR_REF = /^&(?:#[xX][0-9a-fA-F]+|#[0-9]+|[a-zA-Z][a-zA-Z0-9]*);/;

function escapeChar(c) {
  switch (c) {
    case '<': return '&lt;';
    case '>': return '&gt;';
    case '&': return '&amp;';
    case '"': return '&quot;';
    default: return c;
  }
}

function escapeAttribute(v) {
  return v.replace(/[&<>"']/g, (c) => (c === '\'' ? '&#x27;' : escapeChar(c)));
}

/** Returns `html` in the normal form used to compare CommonMark output. */
function normalize(html) {
  let out = '';
  let last = 'starttag';
  let lastTag = '';
  let inPre = false;
  let i = 0;

  const data = (text) => {
    const afterTag = last === 'endtag' || last === 'starttag';
    const afterBlockTag = afterTag && BLOCK_TAGS.has(lastTag);
    if (afterTag && lastTag === 'br') text = text.replace(/^\n+/, '');
    if (!inPre) text = text.replace(/\s+/g, ' ');
    if (afterBlockTag && !inPre) {
      if (last === 'starttag') text = text.replace(/^\s+/, '');
      else if (last === 'endtag') text = text.trim();
    }
    out += text;
    last = 'data';
  };
  const startTag = (tag, attrText) => {
    if (tag === 'pre') inPre = true;
    if (BLOCK_TAGS.has(tag)) out = out.trimEnd();
    out += '<' + tag;
    const attrs = [];
    for (const m of attrText.matchAll(ATTRIBUTE)) {
      const value = m[2] ?? m[3] ?? m[4];
      attrs.push([m[1].toLowerCase(), value === undefined ? null : decodeHTMLStrict(value)]);
    }
    attrs.sort((a, b) => (a[0] < b[0] ? -1 : a[0] > b[0] ? 1 : 0));
    for (const [k, v] of attrs) {
      out += ' ' + k;
      if (v !== null) out += '="' + escapeAttribute(v) + '"';
    }
    out += '>';
    lastTag = tag;
    last = 'starttag';
  };

  while (i < html.length) {
    const rest = html.slice(i, i + 2);
    if (html[i] === '<') {
      let m;
      if (html.startsWith('<!--', i)) {
        const end = html.indexOf('-->', i + 4);
        const stop = end < 0 ? html.length : end + 3;
        out += html.slice(i, stop);
        last = 'comment';
        i = stop;
        continue;
      }
      if (rest === '<?' || rest === '<!') {
        const end = html.indexOf('>', i);
        const stop = end < 0 ? html.length : end + 1;
        out += html.slice(i, stop);
        last = rest === '<?' ? 'pi' : 'decl';
        i = stop;
        continue;
      }
      if ((m = END_TAG.exec(html.slice(i)))) {
        const tag = m[1].toLowerCase();
        if (tag === 'pre') inPre = false;
        else if (BLOCK_TAGS.has(tag)) out = out.trimEnd();
        out += '</' + tag + '>';
        lastTag = tag;
        last = 'endtag';
        i += m[0].length;
        continue;
      }
      if ((m = START_TAG.exec(html.slice(i)))) {
        const tag = m[1].toLowerCase();
        startTag(tag, m[2]);
        if (m[3] === '/') last = 'endtag';
        i += m[0].length;
        continue;
      }
      data('&lt;');
      i += 1;
      continue;
    }
    if (html[i] === '&') {
      const m = CHAR_REF.exec(html.slice(i));
      if (m) {
        const decoded = decodeHTMLStrict(m[0]);
        out += decoded === m[0] ? m[0] : [...decoded].map(escapeChar).join('');
        last = 'ref';
        i += m[0].length;
        continue;
      }
      data('&');
      i += 1;
      continue;
    }
    let j = i;
    while (j < html.length && html[j] !== '<' && html[j] !== '&') j++;
    data(html.slice(i, j));
    i = j;
  }
  return out;
}

module.exports = { normalize };
