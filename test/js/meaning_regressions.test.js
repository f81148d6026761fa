'use strict';
// Documents the random meaning check (test/meaning/run.js) and the fuzz
// targets found to break the property, shrunk to a few characters: each must
// format to something that means the same (test/support/same-meaning.js), is
// a fixed point, and is accepted by checkMarkdown. Grouped by the rule that
// the first formatter broke; the options are those the failure was found
// with (the property must hold under every setting).
const test = require('node:test');
const assert = require('node:assert');
const { formatMarkdown, checkMarkdown } = require('../../lib');
const { sameMeaning } = require('../support/same-meaning');

const CASES = [
  // A container's content column is the marker's width; an HTML block keeps
  // its first line's indentation, so written after the marker (or after a
  // blank line inside an item) that indentation moves the next lines in or
  // out of the item.
  { name: 'html after an empty item start', input: '-\n   <p\n  >' },
  { name: 'html line after a list, indented less than the item', input: ' * o\n  <p' },
  { name: 'comment after a tab-indented item', input: '+\t_\n  <!--' },
  { name: 'html after a nested empty item', input: '*\t+\n  <a>' },
  { name: 'html with a partial tab on the marker line', input: '  -    +\n         \t<div' },
  { name: 'html on an ordered marker line stays one space away', input: '0)\n    <s>', options: { wrap: 'preserve', width: 0 } },
  { name: 'html in an item after a blank line', input: '+\t`\n\n  <t a="">' },

  // Code lines keep the columns of the source: a tab partly used by a
  // container prefix or by the fence's own indentation leaves spaces, not
  // more, and a line that starts with a tab may be a fence once the prefix
  // is written with other widths.
  { name: 'blank code line after a tab in a block quote', input: '>\t~~~\n>\t' },
  { name: 'fence indented by a partly used tab', input: '   >\t```\n   >\t' },
  { name: 'code content in an item after a tab', input: '23456789.    2\n            \t~~~\n               u' },
  { name: 'indented code holding a tab and a fence', input: '>\t  \t```' },

  // Autolinks inside link text: written as inline links they would be links
  // inside a link, which CommonMark does not allow, and the outer link goes.
  { name: 'e-mail autolink inside link text', input: '[<a@c>]()' },
  { name: 'URI autolink inside link text', input: '[<st:>]()' },
  { name: 'autolink and brackets inside link text', input: '[<st:>[]]()' },

  // Link text and destinations that re-pair once spaces go: "<" and "(" in
  // link text may join what follows into an autolink or an inner link.
  { name: 'less-than in link text before a spaced destination', input: '[<la:]( >)' },
  { name: 'brackets and a paren in link text', input: '[[](]( ))' },

  // Emphasis written with "_" turned into "*" pairs differently with literal
  // delimiters around it.
  { name: 'literal underscore around inner emphasis', input: '"_(_m__' },
  { name: 'literal stars after underscore emphasis', input: '_a_**(*b**' },
  { name: 'emphasis inside underscore emphasis', input: '_x*y*t_' },
  { name: 'strong with underscores inside strong', input: '**"__<__ b**' },
  { name: 'literal double underscore before emphasis', input: '__;___a_' },
  // A literal star left from a run whose other stars open emphasis: escaped,
  // it would shorten the run; a backslash break after a star flanks it as
  // punctuation.
  { name: 'literal star in a run of emphasis openers', input: '_a_***e]*\\\n)*', options: { wrap: 'always', width: 0 } },

  // Lines the formatter starts must not begin a block: here a soft break
  // inside a code span would put "+ " at the start of a line.
  { name: 'soft break inside a code span before a list marker', input: 'p```e\n    + ```', options: { wrap: 'preserve' } },
  { name: 'escaped backticks after an open backtick', input: '`  \n    ```', options: { wrap: 'never', width: 10 } },

  // A tab before a hard break is content before the break.
  { name: 'tab before trailing-space hard break', input: '3\t  \n\\' },

  // Only the first U+FEFF of a text is a byte order mark; another one is a
  // character of the text, also when it ends up first in the output.
  { name: 'a second U+FEFF is text', input: '\uFEFF\uFEFF# a' },
  { name: 'U+FEFF after a blank line is text', input: '\n\uFEFF' },

  // Only space, tab, line feed, carriage return and form feed are white
  // space; a vertical tab is a character, and a paragraph of it stays.
  { name: 'a vertical tab is text', input: '\u000b' },
  { name: 'a vertical tab in a block quote', input: '>\u000b', options: { wrap: 'never', width: 0 } },

  { name: 'a vertical tab after a bullet', input: '*\u000b', options: { wrap: 'always', width: 40 } },
  // A form feed is white space: it flanks emphasis like a space does, and
  // trimmed from the start of a line it must not let the line begin a block.
  { name: 'form feed before underscore emphasis', input: '\f_e_', options: { wrap: 'always', width: 20 } },
  { name: 'form feed after underscore emphasis', input: '_._\f', options: { wrap: 'always', width: 40 } },
  { name: 'form feed before a fence', input: '\f~~~', options: { wrap: 'always', width: 40 } },

  // An item's first line must not turn into a thematic break.
  { name: 'bullet item holding two hyphens', input: '* --', options: { wrap: 'preserve' } },

  // A literal "*" beside emphasis written with "*" joins the delimiter run.
  { name: 'literal star before emphasis and a hard break', input: '**;*  \nn', options: { wrap: 'always', width: 30 } },

  // A nested list that follows a vanished first block (a definition) of its
  // item must stay in the item: an item can begin with one blank line only.
  { name: 'nested list after a definition in an item', input: '+ [d]:"\n\n\n  *' },

  // An unclosed fence in an item in a block quote ends with the quote; the
  // blank line after the quote is not one of its lines.
  { name: 'unclosed fence in an item in a quote', input: '>* ~~~\n>\n\n' },

  // Escaping "<" in link text can complete an inner link.
  { name: 'escaped less-than completes an inner link', input: '[[](<)]()' },

  // What follows a definition in the same paragraph starts the paragraph's
  // first line, where it must not begin a block.
  { name: 'fence-like text after a definition', input: '[*]:m\n    ~~~', options: { wrap: 'preserve' } },

  // A backtick in a destination made inline pairs with a literal backtick
  // before the link into a code span.
  { name: 'backtick destination after a literal backtick', input: '`[foo]\n\n[foo]:`' },

  // Two block quotes separated by a blank line stay two, also when the first
  // one held only an empty block quote in a list item.
  { name: 'quotes apart after a vanished quote', input: '>2. >\n>\n>\n\n>w' },

  // A destination made inline can close raw HTML that text before it opened.
  { name: 'destination closing a declaration in a heading', input: '# <!Y[1]\n[1]:>', options: { width: 20 } },

  // An info string that starts with the fence character needs the space.
  { name: 'tilde fence with a tilde info string', input: '~~~ ~`', options: { wrap: 'never', width: 20 } },
  { name: 'literal underscore before emphasis and a hard break', input: '__)_  \n`', options: { wrap: 'always' } },

  // A backtick in the destination is what keeps "```" at the start of this
  // paragraph from opening a fence; respelled, it must still keep it.
  { name: 'backtick destination after a backtick run', input: '```[](`)', options: { wrap: 'preserve', width: 30 } },
  { name: 'quotes apart after an HTML block in an item', input: '>1. <!k\n>\n\n>5' },

  // Escaping only the first character of a delimiter run leaves a shorter
  // run that still opens emphasis.
  { name: 'escaped underscore run before a hard break', input: '___\\\n[_[_', options: { wrap: 'never', width: 40 } },
  // Literal "<" before an autolink: written as an inline link, the autolink's
  // text and destination join the "<" into one larger autolink.
  { name: 'literal less-than around an autolink', input: '<tp:<hp:>>', options: { wrap: 'preserve', width: 20 } },
  // A paragraph that only the tab keeps from being a definition (for the
  // reference implementation) must keep the tab.
  { name: 'tab that keeps a paragraph from being a definition', input: '[`]:\t`', options: { width: 20 } },

  // A setext heading whose text ends in a tab and "#" keeps the "#" when
  // written in ATX form: a tab opens a closing sequence as a space does.
  { name: 'setext heading ending in tab and hash', input: 'a\t#\n-', options: { wrap: 'preserve', width: 40 } },
  // The blank line left by a vanished definition in a nested item must not
  // come and go between one formatting and the next.
  { name: 'nested item after a vanished definition', input: '99)  _\n    \t- >[1]:l\n\n        \tx', options: { width: 20 } },

  // Inline HTML that starts a paragraph only because a form feed or a
  // definition came before it would start an HTML block once first on its
  // line; text after definitions may also open a fence there.
  { name: 'form feed before inline HTML', input: '\f<div>' },
  { name: 'inline HTML after a definition', input: '[1]:b\n<v>', options: { wrap: 'always', width: 0 } },
  { name: 'tag with an attribute after a definition', input: '[b]:"\n<t a="">', options: { wrap: 'preserve', width: 40 } },
  { name: 'block-level tag on an indented line after a definition', input: '[1]:b\n    <div>', options: { wrap: 'always', width: 0 } },
  { name: 'tag after a definition in an ordered item', input: ' 6)  [b]:`\r    <textarea>', options: { wrap: 'preserve', width: 120 } },
  { name: 'processing instruction after a tab-indented definition', input: '[b]:>\n\t<??>', options: { wrap: 'always', width: 30 } },
  { name: 'code span across U+2028 after a definition', input: '[f]:()\n\t```\u2028``` `', options: { width: 20 } },
  { name: 'backtick run after a definition', input: '[b]:2\n    ```', options: { wrap: 'preserve', width: 120 } },
  { name: 'backtick run after a definition in an item', input: '+    [\u1e9e]:e\n    ```', options: { width: 10 } },
  { name: 'backtick run after a definition on a tab-indented line', input: '+    [\u1e9e]:`\n\t```', options: { width: 0 } },

  // A list marker after a definition with a tab after it: the tab stays
  // and joins marker and text into one word, which is still a marker.
  { name: 'bullet and tab after a definition', input: '[f]:()\n    -\t"', options: { wrap: 'ALWAYS', width: 40 } },
  { name: 'star and tab after a definition', input: '[1]:"\n    *\t[', options: { width: 1 } },
  { name: 'star and tab after a definition in an item under a heading', input: '9)   #\n     [*]:"\n\t*\t9', options: { wrap: 'always', width: 20 } },
  // A tag alone before a hard break of spaces makes the line an HTML block.
  { name: 'tag before a hard break of spaces after a definition', input: '[F]:*\n<b>  \n!', options: { wrap: 'ALWAYS', width: 80 } },
  // A literal "<" is no tag: the break after it keeps its spaces, which
  // flank a delimiter run before them as white space.
  { name: 'less-than and underscores before a hard break', input: '<__  \n-__', options: { wrap: 'always', width: 10 } },
  { name: 'less-than and a star before a hard break', input: '<*  \np*', options: { wrap: 'always', width: 0 } },

  // A destination written "<...>" ends in ">", which closes raw HTML that a
  // literal "<" before the link opened; the respelled destination must not
  // let a fence open either.
  { name: 'destination with a paren closing a declaration', input: '"<!D[x*y*]\n\n[x*y*]:<(>', options: { width: 40 } },
  { name: 'declaration closed by a destination from a definition', input: '[foo]:<(>\nz<!D[foo]', options: { wrap: 'never', width: 40 } },
  { name: 'empty angle destination closing a declaration', input: 'e<!o[1]\n1) [1]:<> ""', options: { wrap: 'always', width: 0 } },
  { name: 'declaration inside link text before an angle destination', input: '[\u0391\u0393\u03a9]:<(>\n[<!P[\u0391\u0393\u03a9]', options: { wrap: 'preserve', width: 20 } },
  { name: 'backtick destination with text after a backtick run', input: '```[](`x`)', options: { wrap: 'always' } },
  // A less-than at a text's end is judged by the byte after it, the same
  // in the source and in the output.
  { name: 'less-than before a soft break and an angle destination', input: 'x< [](<> "")', options: { wrap: 'always', width: 1 } },
  { name: 'less-than before inline HTML and an angle destination', input: '[](<<a>)[](<(>)_t_', options: { width: 20 } },

  // Literal brackets before a reference link, written inline, pair with
  // its new parenthesis.
  { name: 'literal brackets and a paren before a reference link', input: '<style </style>\r[Foo]:<)>\n[]([foo]', options: { wrap: 'preserve', width: 30 } },
  { name: 'literal brackets around a less-than before a reference link', input: '<style </style>\r[Foo]:<)>\nm[<]([foo]', options: { wrap: 'preserve', width: 30 } },
  // Escaped link text keeps its tabs as any other text does.
  { name: 'tab in link text holding brackets', input: '[*\t.\n[]]()', options: { wrap: 'never', width: 1 } },
  // The reference implementation's regular expressions take U+2028 for a
  // line end, so to it this is a fence with an info string.
  { name: 'line separator between backtick runs', input: '```\u2028```' },
  { name: 'line separator before a backtick in an info string', input: '```\u2028`\n\n' },

  // Found through the same-meaning normalisation: empty block quotes
  // vanish by design, also as the only content of an item.
  { name: 'empty block quote as an item', input: '- >' },
  { name: 'empty block quote after an ordered marker', input: '2) >', options: { wrap: 'never', orderedList: 'one' } },
  // An unclosed inline <pre> is paragraph text, not preformatted.
  { name: 'unclosed inline pre before a code block', input: '_<pre>  <\n```' },

  // Fuzz finds (format_fuzz), each with the options it was found with.
  // A line that must end after a literal backslash (before an open "<"
  // destination) would end in a hard break; a hard break written with
  // spaces is white space a destination or a tag takes across the line.
  { name: 'literal backslash before a line an angle destination keeps', input: '](<\\ \nC', options: { wrap: 'preserve', width: 80 } },
  { name: 'backslash break inside an open destination', input: '[](\\\ne)', options: { wrap: 'always', width: 20 } },
  { name: 'backslash break inside an open tag', input: '<a\\\nf=*>', options: { wrap: 'always', width: 20 } },
  // The same after an unclosed "<" or "(" anywhere before the break, also
  // on the line before; a line ending inside an open "<" destination stays,
  // also inside a code span there, and a code span where a destination
  // would begin keeps a space inside both ends.
  { name: 'backslash break between an attribute name and its value', input: '<c o\\\n="`">` o `', options: { wrap: 'never', width: 120 } },
  { name: 'backslash break in a tag begun on the line before', input: '<s\nh\\\n=_>_=_', options: { wrap: 'always', width: 80 } },
  { name: 'backslash break in a tag after a form feed', input: '\f<p><a o\\\na0="">', options: { wrap: 'always', width: 40, orderedList: 'one' } },
  { name: 'line ending in an open angle destination after a tag start', input: '<h[](< o\n\u0003>)', options: { wrap: 'never' } },
  { name: 'line ending in an open angle destination with brackets', input: '[](< [\ni>)<o', options: { wrap: 'always', width: 80 } },
  { name: 'line ending in a code span inside an open angle destination', input: '[](<``\n``>)', options: { wrap: 'never', width: 80 } },
  { name: 'code span where a destination would begin', input: '[](` a)\n`', options: { wrap: 'preserve', width: 80 } },
  // An autolink after an unclosed tag start stays an autolink (its inline
  // form's ">" would close the tag); a line ending between the pieces of
  // raw HTML that spans lines stays, whatever the first piece ends with; a
  // backslash break flattened for the re-parse check keeps its space.
  { name: 'autolink inside an unclosed attribute', input: '<n a=<tp:>>_o_', options: { wrap: 'always', width: 120 } },
  { name: 'processing instruction across a carriage return', input: '\u0000\np:/<?*-\u00005>\r_ baz?>5', options: { wrap: 'always', width: 20, orderedList: 'one' } },
  { name: 'underscore before a backslash break after a space', input: '_\n\\\n_/_/_', options: { wrap: 'ALWAYS', width: 40, orderedList: 'one' } },
  { name: 'underscore before a backslash break and strong', input: '_\n\\\n*_\n_i_', options: { wrap: 'preserve', width: 40, orderedList: 'one' } },
  // White space between words separates "](" from "<" however the words
  // arrived (an open angle destination needs them side by side).
  { name: 'soft breaks between a paren, a less-than and text', input: '](\n<\nx', options: { wrap: 'always', width: 17 } },
  { name: 'carriage returns between a paren, a less-than and text', input: '](\r<\r\u0000', options: { wrap: 'ALWAYS', width: 17 } },
  { name: 'code span inside an open angle destination', input: '](<`@\n`', options: { width: 40 } },
  // A word of Unicode spaces does not begin a line (the reference
  // implementation strips it at a paragraph's end only when alone there); a
  // "](" split by a line ending puts no code span at a destination.
  { name: 'no-break space after a word at width 0', input: 'x \u00a0', options: { wrap: 'ALWAYS', width: 0 } },
  { name: 'byte order mark after a word at width 0', input: '\u0000 \ufeff', options: { wrap: 'always', width: 0 } },
  { name: 'bracket and paren split by a line ending before a code span', input: ']\n(`(`', options: { wrap: 'always', width: 40 } },
  // A line of a form feed inside an open angle destination: its line
  // endings must stay, but no line may be left blank.
  { name: 'form feed line inside an open angle destination', input: '](<\n\f\n*\n8', options: { wrap: 'always', width: 20, orderedList: 'One' } },
  // An escape of "<" in link text could make a "<...>" destination around
  // the link valid: only a "<" holding a whole scheme is escaped.
  { name: 'link inside an angle destination', input: '[](<[<k]()>)', options: { wrap: 'ALWAYS', width: 0 } },
  // The backslash that ends a line inside an open angle destination is
  // part of its word, so the layout measures it; a tag alone on the first
  // line and ending in "_" before a hard break goes behind a definition (a
  // backslash break would flank the "_" as punctuation).
  { name: 'escaped backslash at a kept line end is measured', input: '\u0003! ](<\u0000\u0000\u0000\\ \n:', options: { wrap: 'always', width: 10 } },
  { name: 'escaped backslash at a kept line end after a comment end', input: '\u0019\u0000\u0000\u0004-->(<\\ - ((o](<\\ \n(', options: { wrap: 'ALWAYS', width: 20, orderedList: 'one' } },
  { name: 'tag ending in an underscore before a hard break', input: '\u000b<div>_  \n\ufffd_', options: { wrap: 'always' } },
  // A code span inside an open "<...>" destination, or opening one, keeps
  // its line endings as written: they keep the destination from closing.
  { name: 'code span with a line ending inside an open angle destination', input: '[](<`\n] `>)', options: { orderedList: 'One', width: 0 } },
  { name: 'code span opening an angle destination at a destination', input: '](`](<\n`', options: { wrap: 'always', width: 0 } },
  // An inline link's end loses its spaces ("( )" becomes "()"), which
  // literal brackets before it may then pair with.
  { name: 'literal brackets around a link with a spaced end', input: '[]( []( ))', options: { wrap: 'always', width: 40, orderedList: 'one' } },
  // An empty heading holds no word.
  { name: 'tab before a line ending inside an open angle destination', input: '[](<\t\n`\ufffd`>)', options: { wrap: 'preserve', width: 0 } },
  { name: 'empty ATX heading', input: '#', options: { wrap: 'always', width: 1 } },
  // Escaping a literal "*" that is part of a delimiter run shortens the
  // run, and the rule of three then pairs it differently.
  { name: 'literal star at the start of a delimiter run', input: '***_*`*>_>__b__', options: { wrap: 'preserve', width: 30, orderedList: 'one' } },
  // A "<" before a rewritten link end that a ">" after it could close:
  // an unquoted attribute value or an autolink would run through "]()".
  { name: 'open tag in link text before an emptied link end', input: '[<a b=c]( )>' },
  { name: 'open tag with an empty value before a link end over a line', input: '[<a b=](\n)>', options: { wrap: 'never' } },
  { name: 'autolink opened after a parenthesis in link text', input: '[(<hp:]( )>' },
  { name: 'link end that would complete a definition', input: '[`]:`]( )', options: { wrap: 'ALWAYS', width: 0 } },
  // A run of underscores only partly literal is indented at a line start,
  // not escaped: escaping its literal part shortens the delimiter run.
  { name: 'partly literal underscore runs after hard breaks', input: '\\\n__\\\n__\\\n_c__\ufffd_\\\\__', options: { width: 40 } },
  { name: 'partly literal underscore run after a soft break', input: '_r\n_\\\n__\\\nF_', options: { wrap: 'never', width: 10 } },
  // commonmark.js takes spaces and one line ending as link white space, not
  // a tab or a form feed: those stay after a word, also before a line end.
  { name: 'form feed inside an empty destination', input: '[](\f)', options: { wrap: 'ALWAYS', width: 120 } },
  { name: 'form feed after a destination', input: '[](()\f)', options: { wrap: 'always', width: 20 } },
  { name: 'tab before a line end inside a destination', input: '[](\t\n)', options: { wrap: 'always', width: 20 } },
  // A tab kept at a word's end before a line ending: the two are one run
  // of white space when formatted again, so they are one already; a break
  // after such a run keeps its backslash.
  { name: 'tab before a line ending and emphasis', input: 'x\t\n*a*', options: { wrap: 'never', width: 120 } },
  { name: 'tab before a line ending and a marker-like word', input: 'x x\t\n    > \t*a*', options: { wrap: 'ALWAYS', width: 10 } },
  { name: 'tab before a line ending and an ordered marker', input: 'orld \\[\t\n4)', options: { wrap: 'always', width: 10 } },
  { name: 'tab and space before a backslash break', input: ';\t \\\na', options: { wrap: 'always', width: 20 } },
  { name: 'tab and space before a backslash break and a quote marker', input: '=\t \\\n    >', options: { wrap: 'never', width: 0 } },
  // A line of a no-break space and spaces is blank to the reference
  // implementation: the backslash break after it stays.
  { name: 'backslash break after a no-break space', input: '\u00a0\\\re', options: { wrap: 'never', width: 80 } },
  // Backslash-escaped backticks in a destination or title still pair with
  // backticks in the text: written as references.
  { name: 'escaped backtick in a destination after a backtick', input: 'o\t`[Foo]\n\n[foo]:\\`', options: { width: 10 } },
  { name: 'escaped backtick in a title after a backtick', input: '`k[Foo]\n\n[foo]:/url "t\\`tl"', options: { wrap: 'always', width: 20 } },
  // An autolink's backticks are written as references: they count as no
  // literal run when a code span's fence is fitted.
  { name: 'autolink backtick before a code span', input: '<fo:`>```K```', options: { wrap: 'preserve', width: 80 } },
  { name: 'autolink backtick before a double-backtick span', input: '<h.:`>``a``', options: { wrap: 'preserve', width: 80 } },
  // A code span can hold the "]:" that makes a paragraph's start a
  // definition once a line ends after it.
  { name: 'code span holding a definition end', input: '[`]:l ]`', options: { wrap: 'always', width: 0 } },
  // A title respelled in double quotes loses the quotes that kept literal
  // text around it from being a link; the re-parse check keeps line breaks
  // that must stay, and escapes brackets before it keeps underscores.
  { name: 'single-quoted title inside literal link syntax', input: "[](l '[](/ '')')", options: { wrap: 'always', width: 80 } },
  { name: 'underscores after an open angle destination', input: '[](<\n_]:>)_', options: { wrap: 'preserve', width: 80 } },

  // CommonMark allows spaces or tabs between "]:" and the destination; the
  // reference implementation takes only spaces, and the property is judged
  // by it.
  { name: 'tab after the colon of a definition', input: '[x]:\ta' },

  // The reference implementation defines the definitions of a paragraph
  // that meets a setext underline at once, and all others once the document
  // is parsed: the former win a label however late they come.
  { name: 'definition in an item before an underline', input: '[Foo]\n\n[Foo]:m\n\n9) [foo]:()\n   -', options: { wrap: 'preserve', width: 30, orderedList: 'one' } },
  { name: 'definition in a quote before an underline', input: '[foo]:;\n>[Foo]:*\n>-\n[foo]', options: { wrap: 'preserve', orderedList: 'one' } },

  { name: 'escaped tab before a joined line of delimiters', input: '\\\t\n**_*_', options: { wrap: 'never' } },
  // An autolink after a literal "<" stays an autolink, but once that "<" is
  // escaped the next pass writes it as link text and destination.
  { name: 'autolink after an open processing instruction', input: '\\\n    <?<a@b>', options: { wrap: 'always', width: 40, orderedList: 'ascending' } },
  { name: 'autolink after an open CDATA section', input: ']  \n    <![CDATA[<hp:>', options: { wrap: 'always', width: 10, orderedList: 'one' } },
  // A ">" that begins a line is written escaped; read back, the escaped one
  // must end an open "<" as the plain one did, or a ">" after a link end
  // seems to close it. Where an escaped ">" lands is the layout's choice.
  { name: 'line-start ">" after an open "<!" before a link end', input: '<!  \n    >[]()>', options: { width: 20 } },
  { name: 'escaped ">" wrapped to a line start after a link end', input: '[<!--]() \\>', options: { wrap: 'always', width: 10 } },
  // A backslash break after an unclosed "(" keeps its backslash; an
  // escaped ")" closes nothing there.
  { name: 'backslash break after an escaped ")" in link parentheses', input: '[](\\) ""\\\n)', options: { wrap: 'never', width: 120, orderedList: 'one' } },
  { name: 'literal backslash before the backslash break after a lone tag', input: '\u000b<div>\\  \n\u0002', options: { wrap: 'sometimes', width: 40, orderedList: 'one' } },
  { name: 'autolink in link text that ends a label', input: '[<a@b>`]:`]( )', options: { wrap: 'always', width: 40, orderedList: 'one' } },
  // Inside an angle destination a backslash escapes ">": the destination
  // stays open, and the line ending after it must stay (joined, "<\>" and
  // ")>" make a link).
  { name: 'line ending after an escaped ">" in an open angle destination', input: '[](<\\>\n)>)', options: { wrap: 'always', width: 80, orderedList: 'ascending' } },
  { name: 'line-start "<" escaped after an open "<!" and a link end', input: '<![]()\\\n    <![CDATA[>', options: { width: 120, orderedList: 'ascending' } },
  // Only the form feed before it keeps "[`]:`" from being a definition's
  // label; with a break inside the link the first line ends after what
  // would be its destination.
  { name: 'hard break inside a label-ending link after a form feed', input: '\f[`]:`\\\n]()', options: { wrap: 'preserve', width: 0, orderedList: 'one' } },
  { name: 'line ending of raw HTML inside a label-ending link after a form feed', input: '\f[`]:`<a\nb>]()', options: { wrap: 'always', width: 20 } },
  // After "]:" a "<" begins an angle destination, which can hold the
  // space of the rewritten link end: the source's line ending or its
  // unescaped "<" kept it from closing.
  { name: 'line ending in a code span after "]:<" in link text', input: '[`]:<\n`]()>', options: { wrap: 'always', width: 20 } },
  { name: 'escaped "<" after "]:<" in link text', input: '[`]:<`<F]()>', options: { wrap: 'always', width: 20 } },
  // Once its brackets are escaped, "](" in link text begins no destination,
  // so a "<" after it that could open an autolink is escaped too.
  { name: '"<" after escaped brackets in link text with "_" rewritten', input: '[[](<ht:]()*/_\ufffd_-*', options: { wrap: 'always', width: 40, orderedList: 'one' } },
  // A line ending that stays inside an open "](<" keeps the form feed that
  // begins the next line: it is what keeps a later "](" from a link end.
  { name: 'form feed after a line ending that stays in an open angle destination', input: '[[](<](\r\f)', options: { wrap: 'always', width: 80 } },
  { name: 'form feed and space after a line ending that stays', input: '[[](<](\n\f )', options: { wrap: 'preserve' } },
  { name: 'form feed after a hard break of spaces in a link end', input: '[x](  \n\f)', options: { wrap: 'preserve' } },
  { name: 'form feed after a backslash break in a link end', input: '[x](\\\n\f)', options: { wrap: 'never' } },
  { name: 'line of a form feed after a hard break in an open angle destination', input: '](<  \n\f\r\f_', options: { wrap: 'sometimes', width: 120 } },
];

// Cases marked todo are open faults: they run and report, without failing
// the suite, until the formatter handles them.
for (const c of CASES) {
  test(`${c.name}: ${JSON.stringify(c.input)}`, { todo: c.todo }, () => {
    const options = c.options || {};
    const out = formatMarkdown(c.input, options);
    const meaning = sameMeaning(c.input, out);
    assert.ok(meaning.same, `formatted to ${JSON.stringify(out)}\n${meaning.diff}`);
    assert.strictEqual(formatMarkdown(out, options), out, 'not a fixed point');
    assert.ok(checkMarkdown(out, options), 'checkMarkdown(format(x)) is false');
  });
}
