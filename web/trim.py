#!/usr/bin/python3
"""Copies a script, a style sheet or the page itself without what only its readers need: lines
that hold nothing but a comment, indentation and empty lines (the page has no text whose spaces
count: its pre elements are filled by the script); in the style sheet, the spaces beside its
punctuation too (its strings hold none there, and no selector puts a space before a colon). The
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


def main():
    source, target = sys.argv[1:3]
    comment = COMMENTS[source[source.rindex("."):]]
    with open(source, encoding="utf-8") as read:
        lines = [kept(line, comment) for line in read]
    text = "\n".join(line for line in lines if line is not None) + "\n"
    if source.endswith(".css"):
        text = re.sub(r"\s*([{};:,>])\s*", r"\1", text).replace(";}", "}").strip() + "\n"
    with open(target, "w", encoding="utf-8") as write:
        write.write(text)


if __name__ == "__main__":
    main()
