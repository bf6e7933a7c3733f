#!/usr/bin/python3
"""Copies a script, a style sheet or the page itself without what only its readers need: lines
that hold nothing but a comment, indentation and empty lines (the page has no text whose spaces
count: its pre elements are filled by the script); in the style sheet, the spaces beside its
punctuation too (its strings hold none there, and no selector puts a space before a colon); in a
script, the spaces beside its punctuation and the comments after code, outside its strings,
templates and regular expressions. Lines stay lines, so no statement runs into the next. The
page's budget counts every byte.

    trim.py IN OUT
"""
import re
import sys


COMMENTS = {".css": ("/*", "*/"), ".js": ("//", ""), ".html": ("<!--", "-->")}


def kept(line, comment):
    text = line.strip()
    if not text:
        return None
    if text.startswith(comment[0]) and text.endswith(comment[1]):
        return None
    return text


# Script punctuation that needs no space beside it. "/" is left out, so that no division can
# become a comment or a regular expression, and a space between two of "+-" stays, so that
# "a - -b" does not become "a--b".
PUNCTUATION = set("{}()[];,:=+-*<>!&|?%")
# After these, a "/" starts a regular expression rather than a division.
BEFORE_REGEX = set("(,=:[!&|?{};+-*%<>~^")


def squeezed(code):
    """`code`, a script's text, without the spaces its punctuation does not need."""
    out = []
    contexts = ["code"]  # the innermost last: code, or a template's text; code counts its braces
    braces = [0]
    i = 0
    while i < len(code):
        c = code[i]
        if contexts[-1] == "template":
            out.append(c)
            i += 1
            if c == "\\":
                out.append(code[i])
                i += 1
            elif c == "`":
                contexts.pop()
            elif c == "$" and code[i:i + 1] == "{":
                out.append("{")
                i += 1
                contexts.append("code")
                braces.append(0)
            continue
        if c in "\"'":
            end = i + 1
            while code[end] != c:
                end += 2 if code[end] == "\\" else 1
            out.append(code[i:end + 1])
            i = end + 1
        elif c == "`":
            out.append(c)
            contexts.append("template")
            i += 1
        elif c == "/" and code[i + 1:i + 2] == "/":
            while out and out[-1] == " ":
                out.pop()
            while i < len(code) and code[i] != "\n":
                i += 1
        elif c == "/" and regex_can_start(out):
            end = i + 1
            in_class = False
            while in_class or code[end] != "/":
                if code[end] == "\\":
                    end += 1
                elif code[end] == "[":
                    in_class = True
                elif code[end] == "]":
                    in_class = False
                end += 1
            out.append(code[i:end + 1])
            i = end + 1
        elif c == " ":
            end = i
            while code[end] == " ":
                end += 1
            before = out[-1][-1] if out else "\n"
            after = code[end]
            if not needs_space(before, after):
                i = end
                continue
            out.append(" ")
            i = end
        else:
            if c == "{":
                braces[-1] += 1
            elif c == "}":
                if braces[-1] == 0 and len(contexts) > 1:
                    contexts.pop()
                    braces.pop()
                else:
                    braces[-1] -= 1
            out.append(c)
            i += 1
    return "".join(out)


def regex_can_start(out):
    text = "".join(out[-8:]).rstrip(" ")
    if not text or text[-1] in BEFORE_REGEX or text[-1] == "\n":
        return True
    return re.search(r"\b(return|typeof)$", text) is not None


def needs_space(before, after):
    if before == "\n" or after == "\n":
        return False
    if before in "+-" and after in "+-":
        return True
    return before not in PUNCTUATION and after not in PUNCTUATION


def main():
    source, target = sys.argv[1:3]
    comment = COMMENTS[source[source.rindex("."):]]
    with open(source, encoding="utf-8") as read:
        lines = [kept(line, comment) for line in read]
    text = "\n".join(line for line in lines if line is not None) + "\n"
    if source.endswith(".js"):
        text = squeezed(text)
    if source.endswith(".css"):
        text = re.sub(r"\s*([{};:,>])\s*", r"\1", text).replace(";}", "}").strip() + "\n"
    with open(target, "w", encoding="utf-8") as write:
        write.write(text)


if __name__ == "__main__":
    main()
