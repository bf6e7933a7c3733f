#!/usr/bin/python3
"""Copies a script, a style sheet or the page itself without what only its readers need: lines
that hold nothing but a comment, indentation and empty lines (the page has no text whose spaces
count: its pre elements are filled by the script); in the style sheet, the spaces beside its
punctuation too (its strings hold none there, and no selector puts a space before a colon), and
the 0 before a fraction's point; in a
script, the spaces beside its punctuation and the comments after code, outside its strings,
templates and regular expressions, and the line ends after punctuation that cannot end a
statement (an opening bracket, a comma, a semicolon, an operator) or before punctuation that
cannot start one (a closing bracket): a line that ends otherwise stays a line, so that no
statement runs into the next; and a semicolon just before a closing
brace, which ends the statement anyway. The page's budget counts every byte.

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
# A line that ends in one of these goes on in the next, which can join it: an operator cannot end
# a statement, "+" and "-" but as "++" and "--".
JOINED_AFTER = set("{;,([:?=|&*%<>+-")
# A line that starts with one of these goes on from the line before: nothing can start a
# statement with them.
JOINED_BEFORE = set("})],;.?:")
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
        elif c == "\n" and out and (goes_on(out) or code[i + 1:i + 2] in JOINED_BEFORE):
            # A statement or a list that goes on: the next line joins it, which no automatic
            # semicolon could have ended here.
            i += 1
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
                    # A closing brace ends the statement before it as a semicolon would.
                    if out and out[-1] == ";":
                        out.pop()
            out.append(c)
            i += 1
    return "".join(out)


def goes_on(out):
    text = "".join(out[-2:])
    if text[-1] not in JOINED_AFTER:
        return False
    return not (text[-1] in "+-" and text[-2:-1] == text[-1])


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
        text = squeezed(text).rstrip("\n") + "\n"
    if source.endswith(".css"):
        text = re.sub(r"\s*([{};:,>])\s*", r"\1", text).replace(";}", "}").strip() + "\n"
        # A fraction needs no 0 before its point.
        text = re.sub(r"(?<![0-9.])0\.([0-9])", r".\1", text)
    with open(target, "w", encoding="utf-8") as write:
        write.write(text)


if __name__ == "__main__":
    main()
