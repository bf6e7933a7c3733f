#!/usr/bin/python3
"""Copies a script or a style sheet of the page without what only its readers need: lines that
hold nothing but a comment, indentation and empty lines. The page's budget counts every byte.

    trim.py IN OUT
"""
import sys


def kept(line, style):
    text = line.strip()
    if not text:
        return None
    if style and text.startswith("/*") and text.endswith("*/"):
        return None
    if not style and text.startswith("//"):
        return None
    return text


def main():
    source, target = sys.argv[1:3]
    style = source.endswith(".css")
    with open(source, encoding="utf-8") as read:
        lines = [kept(line, style) for line in read]
    with open(target, "w", encoding="utf-8") as write:
        write.write("\n".join(line for line in lines if line is not None) + "\n")


if __name__ == "__main__":
    main()
