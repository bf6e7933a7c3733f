#!/usr/bin/python3
"""Copies a script, a style sheet or the page itself without what only its readers need: lines
that hold nothing but a comment, indentation and empty lines (the page has no text whose spaces
count: its pre elements are filled by the script). The page's budget counts every byte.

    trim.py IN OUT
"""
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
    with open(target, "w", encoding="utf-8") as write:
        write.write("\n".join(line for line in lines if line is not None) + "\n")


if __name__ == "__main__":
    main()
