#pragma once
// Format and Unformat of the Query tab's SOQL editor. Pure text functions.
//
// Every step reads the text with one quote rule: a single quote outside
// double-quoted text opens or closes single-quoted text, a double quote
// outside single-quoted text opens or closes double-quoted text, and inside
// quoted text a backslash escapes the next character ('O\'Brien' is one
// literal). Quoted text is never changed by any step. Outside quoted text,
// parentheses give the depth; depth zero is the top level.
//
// isWordChar, splitTopLevel, indexOfTopLevelKeyword and upperCaseKeywords
// are shared with the SOSL formatter.
#include <QChar>
#include <QString>
#include <QStringList>

namespace tavrel {

// The one-line form: runs of spaces, tabs and line breaks outside quoted text
// become one space; the result is trimmed.
QString compactSoql(const QString& text);

// The multi-line form: keywords upper-cased, one select item a line,
// subqueries as indented blocks, one top-level clause a line, WHERE and
// HAVING conditions broken before AND and OR. Lines end with "\n" only.
QString prettifySoql(const QString& text);

// The 32 SOQL keywords, upper case, in the order the formatter applies them.
// The editor's highlighter colours the same words.
const QStringList& soqlKeywords();

// ASCII digits and letters, "_" and ".".
bool isWordChar(QChar c);

// Splits at commas at the top level. Pieces are not trimmed and empty ones
// stay: "a,,b" gives "a", "", "b"; an empty text gives one empty piece.
QStringList splitTopLevel(const QString& text);

// Position of the first top-level occurrence of keyword (compared in ASCII
// upper case) whose neighbours are not word characters, or -1. Because "."
// is a word character, "Account.From" holds no FROM.
qsizetype indexOfTopLevelKeyword(const QString& text, const QString& keyword);

// `format` applied to the text before a literal that is never closed, and
// that literal, which runs to the end of the text, after it as typed (one
// space between them when white space stood there); `format` of the whole
// text when every literal closes.
QString formatBeforeUnclosedLiteral(const QString& text, QString (*format)(const QString&));

// Upper-cases every whole-word occurrence of the keywords outside quoted
// text. Word characters here are ASCII letters, digits and "_" (a dot is a
// boundary: "a.limit" becomes "a.LIMIT"). Works in place on ASCII, so
// positions in the text never move.
QString upperCaseKeywords(const QString& text, const QStringList& keywords);

}  // namespace tavrel
