/** Options of the string functions; every field is optional. */
export interface FormatOptions {
  /** Line width in bytes that wrapping aims for (default 80): a whole number from 0 to 4294967295. */
  width?: number;
  /** Paragraph wrap mode: "always", "never" or "preserve" (default). */
  wrap?: 'always' | 'never' | 'preserve' | (string & {});
  /** Ordered-list numbering: "ascending" (default) or "one". */
  orderedList?: 'ascending' | 'one' | (string & {});
  /** Markdown dialect: "commonmark" (default) or "gfm" (GitHub Flavored Markdown). */
  flavor?: 'commonmark' | 'gfm' | (string & {});
}

/** Options of the file functions: the format options and the exclusions. */
export interface FileOptions extends FormatOptions {
  /** Extra file or directory names to leave out, on top of the defaults. */
  exclude?: string[];
  /** Drops the default exclusions (node_modules, target, .git, vendor, dist, build). */
  noDefaultExcludes?: boolean;
}

/** The formatted text and whether it differs from the input. */
export interface FormatResult {
  /** The formatted text. */
  content: string;
  /** Whether the formatted text differs from the input. */
  changed: boolean;
}

/** The outcome for one file; `error` exists only when the file failed. */
export interface FileResult {
  /** The path of the file as it was found. */
  path: string;
  /** Whether the file is (checkFiles) or was (formatFiles) not in canonical form. */
  changed: boolean;
  /** "Failed to read: ..." or "Failed to write: ..." when the file failed. */
  error?: string;
}

/**
 * Something discovery skipped, or a check could not judge, that the caller should hear about;
 * it is not a failure.
 */
export interface FileWarning {
  /**
   * "linkOutside": a symbolic link met in a search leads out of the directory searched, so it
   * was not followed; "defaultExclusion": the pattern found nothing because one of the default
   * exclusions names part of it; "notRegularFile": the pattern names a FIFO, socket or device;
   * "unsafeFormat" (checkFiles only): the file's formatted text would not mean what the file
   * means, so its result says `changed: false` and formatFiles would leave it with an error.
   */
  kind: 'linkOutside' | 'defaultExclusion' | 'notRegularFile' | 'unsafeFormat';
  /** The link as it was found, the pattern, or the file (unsafeFormat). */
  path: string;
  /** One sentence about `path`, without the path itself. */
  message: string;
  /** linkOutside: where the link leads, every link resolved; absent when that cannot be told. */
  target?: string;
  /** defaultExclusion: the excluded name. */
  name?: string;
}

/**
 * One FileResult per file found, in the order found; `warnings` (not enumerable, so the array
 * compares and serialises as the plain list) holds what discovery skipped and the files a
 * check could not judge.
 */
export type FileResults = FileResult[] & { warnings: FileWarning[] };

/** The error every function throws for a bad argument; `code` names a Node-API status. */
export type TidymarkError = Error & { code: string };

/** Checks every Markdown file the patterns find, writing nothing. */
export function checkFiles(patterns: string[], options?: FileOptions | null): FileResults;
/** Rewrites every Markdown file the patterns find that is not in canonical form. */
export function formatFiles(patterns: string[], options?: FileOptions | null): FileResults;
/** Returns whether the text is already in canonical form. */
export function checkMarkdown(text: string, options?: FormatOptions | null): boolean;
/** Returns the text in canonical form. */
export function formatMarkdown(text: string, options?: FormatOptions | null): string;
/** Returns the text in canonical form and whether it differs from the input. */
export function formatMarkdownWithResult(text: string, options?: FormatOptions | null): FormatResult;
