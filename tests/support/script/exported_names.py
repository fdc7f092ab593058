#!/usr/bin/env python3
"""Compares two exports of one scene, one with plain names and one with hostile names, token by token in the target
program's own syntax: every token must be the same, except that a string or word that holds a plain name must hold,
in its place, the hostile name exactly (as the target decodes the literal), or, where the target takes only an
identifier or a word, the name with each character it can't hold as "_". Anything else -- a token more or less, a
literal that ends early, a comment that became two lines -- means that a name escaped.

    exported_names.py LANGUAGE PLAIN_FILE HOSTILE_FILE NAMES_FILE

LANGUAGE is py, js, mel, nuke or text. NAMES_FILE holds one line a name: the plain name, a tab, and the hostile
name's bytes in hexadecimal. Exits 0 when every name stayed a name, 1 with the reason otherwise.
"""

import ast
import io
import re
import sys
import tokenize


class Escaped(Exception):
    pass


def names_from(path):
    pairs = []
    with open(path, encoding="ascii") as lines:
        for line in lines:
            plain, hexed = line.rstrip("\n").split("\t")
            pairs.append((plain, bytes.fromhex(hexed).decode("utf-8", "replace")))
    # The longest first, so that a name that begins another is never found inside it.
    return sorted(pairs, key=lambda pair: -len(pair[0]))


# What each target does with a name that it can't hold whole: an identifier, a MEL string's value (MEL has no
# numbered escapes), a word of a blank-separated column.
def identifier(name):
    word = re.sub(r"[^A-Za-z0-9_]", "_", name)
    return "_" + word if word == "" or word[0].isdigit() else word


def mel_string(name):
    return re.sub(r"[\x00-\x08\x0b\x0c\x0e-\x1f\x7f]", "_", name)


def word(name):
    text = "".join("_" if c.isspace() or ord(c) < 32 or 127 <= ord(c) < 160 or c == "\ufeff" else c for c in name)
    return text or "_"


# Tokenizers: each gives (kind, text, value) triples, value being the decoded literal of a string and the text of a
# word; a kind "comment" token's value is not compared.
def python_tokens(text):
    out = []
    try:
        for token in tokenize.generate_tokens(io.StringIO(text).readline):
            kind = tokenize.tok_name[token.type]
            if kind == "STRING":
                out.append(("string", token.string, ast.literal_eval(token.string)))
            elif kind == "COMMENT":
                out.append(("comment", token.string, None))
            elif kind not in ("NL", "ENDMARKER"):
                out.append((kind, token.string, token.string))
    except (tokenize.TokenError, SyntaxError, IndentationError) as error:
        raise Escaped("the script doesn't tokenize: %s" % error)
    try:
        ast.parse(text)
    except SyntaxError as error:
        raise Escaped("the script doesn't parse: %s" % error)
    return out


def scan(text, string_rule, comment_starts, word_pattern, line_tokens):
    """A small lexer for the C-like languages: strings by `string_rule`, comments to the end of the line."""
    out, at = [], 0
    words = re.compile(word_pattern)
    while at < len(text):
        c = text[at]
        if c == "\n":
            if line_tokens:
                out.append(("newline", c, c))
            at += 1
        elif c in " \t\r":
            at += 1
        elif any(text.startswith(start, at) for start in comment_starts):
            end = text.find("\n", at)
            end = len(text) if end < 0 else end
            out.append(("comment", text[at:end], None))
            at = end
        elif c == '"':
            value, end = string_rule(text, at + 1)
            out.append(("string", text[at:end], value))
            at = end
        else:
            found = words.match(text, at)
            end = found.end() if found and found.end() > at else at + 1
            out.append(("word", text[at:end], text[at:end]))
            at = end
    return out


def js_string(text, at):
    """A JavaScript double-quoted literal from just after its quote: a raw line terminator ends the program."""
    value, escapes = [], {"n": "\n", "r": "\r", "t": "\t", '"': '"', "'": "'", "\\": "\\", "b": "\b", "f": "\f",
                          "v": "\v", "0": "\0"}
    while at < len(text):
        c = text[at]
        if c == '"':
            return "".join(value), at + 1
        if c in "\n\r\u2028\u2029":
            raise Escaped("a line terminator inside a string literal")
        if c == "\\":
            e = text[at + 1]
            if e == "u":
                value.append(chr(int(text[at + 2:at + 6], 16)))
                at += 6
                continue
            if e == "x":
                value.append(chr(int(text[at + 2:at + 4], 16)))
                at += 4
                continue
            if e not in escapes:
                raise Escaped("an unknown escape \\%s" % e)
            value.append(escapes[e])
            at += 2
            continue
        value.append(c)
        at += 1
    raise Escaped("a string literal that never ends")


def js_value(value):
    # Surrogate pairs, as \u escapes give them, make one character.
    return value.encode("utf-16", "surrogatepass").decode("utf-16")


def mel_literal(text, at):
    """A MEL literal: \\n, \\r, \\t, \\" and \\\\; a raw line break ends the statement."""
    value, escapes = [], {"n": "\n", "r": "\r", "t": "\t", '"': '"', "\\": "\\"}
    while at < len(text):
        c = text[at]
        if c == '"':
            return "".join(value), at + 1
        if c in "\n\r":
            raise Escaped("a line break inside a MEL string")
        if c == "\\":
            e = text[at + 1]
            if e not in escapes:
                raise Escaped("an unknown MEL escape \\%s" % e)
            value.append(escapes[e])
            at += 2
            continue
        value.append(c)
        at += 1
    raise Escaped("a MEL string that never ends")


def tcl_string(text, at):
    """A Tcl-style quoted word as a Nuke script holds it: [ and $ substitute unless escaped."""
    value = []
    while at < len(text):
        c = text[at]
        if c == '"':
            return "".join(value), at + 1
        if c in "[$":
            raise Escaped("a substitution %s inside a quoted word" % c)
        if c == "\\":
            value.append(text[at + 1])
            at += 2
            continue
        value.append(c)
        at += 1
    raise Escaped("a quoted word that never ends")


def tokens(language, text):
    if language == "py":
        return python_tokens(text)
    if language == "js":
        found = scan(text, js_string, ["//"], r"[A-Za-z0-9_$.]+|.", False)
        return [(k, t, js_value(v) if k == "string" else v) for k, t, v in found]
    if language == "mel":
        return scan(text, mel_literal, ["//"], r"[^\s\";]+|;", False)
    if language == "nuke":
        found = scan(text, tcl_string, ["#"], r"[^\s\"{}]+|[{}]", True)
        for kind, token, _ in found:
            if kind == "word" and ("[" in token or "$" in token):
                raise Escaped("a substitution in the word %r" % token)
        return found
    if language == "text":
        # Lines of blank-separated columns, as a reader splits them.
        return [token for line in text.split("\n") for token in
                [("word", column, column) for column in line.split()] + [("newline", "\n", "\n")]]
    raise SystemExit("unknown language " + language)


def check(language, plain_text, hostile_text, names):
    plain, hostile = tokens(language, plain_text), tokens(language, hostile_text)
    for index, (p, h) in enumerate(zip(plain, hostile)):
        kind, text, value = p
        if kind != h[0]:
            raise Escaped("token %d is %s %r where the plain export has %s %r" % (index, h[0], h[1], kind, text))
        if kind == "comment":
            continue
        held = [pair for pair in names if pair[0] in (value or "")]
        if not held:
            if h[1] != text:
                raise Escaped("token %d is %r where the plain export has %r" % (index, h[1], text))
            continue
        # The plain value with each name in the form given: the hostile value must be one of these.
        def filled(form):
            out = value
            for plain_name, hostile_name in names:
                out = out.replace(plain_name, "\0%d\0" % names.index((plain_name, hostile_name)))
            for number, (_, hostile_name) in enumerate(names):
                out = out.replace("\0%d\0" % number, form(hostile_name))
            return out
        forms = [lambda name: name]
        if language == "mel":
            forms += [mel_string, identifier]
        if language == "nuke":
            forms.append(identifier)
        if language == "text":
            forms.append(word)
        if h[2] not in [filled(form) for form in forms]:
            raise Escaped("token %d holds %r where the name makes %r" % (index, h[2], filled(forms[-1])))
    if len(plain) != len(hostile):
        extra = (hostile if len(hostile) > len(plain) else plain)[min(len(plain), len(hostile))]
        raise Escaped("%d tokens against the plain export's %d, from %r" % (len(hostile), len(plain), extra[1]))


def main():
    language, plain_path, hostile_path, names_path = sys.argv[1:5]
    read = lambda path: open(path, encoding="utf-8", errors="replace", newline="").read()
    try:
        check(language, read(plain_path), read(hostile_path), names_from(names_path))
    except Escaped as error:
        print("%s: %s" % (hostile_path, error))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
