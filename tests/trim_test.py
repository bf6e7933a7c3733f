#!/usr/bin/python3
"""The page's scripts lose only the spaces their punctuation does not need: each case is a line of
script and what web/trim.py makes of it, which must also mean the same to JavaScript."""
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "web"))
from trim import squeezed  # noqa: E402

CASES = [
    ("if (a) { b(); } else { c(); }\n", "if(a){b()}else{c()}\n"),
    ("x = a - -b\n", "x=a- -b\n"),
    ("y = i++ + j\n", "y=i++ +j\n"),
    ("z = a / b / c\n", "z=a / b / c\n"),
    ("return /a b/.test(s)\n", "return /a b/.test(s)\n"),
    ("const r = /[/]x/g, q = 1\n", "const r=/[/]x/g,q=1\n"),
    ("const s = `a ${ x + { k: 1 }.k } b`\n", "const s=`a ${x+{k:1}.k} b`\n"),
    ("f(\"a // b\", 'c ( d') // why\n", "f(\"a // b\",'c ( d')\n"),
    ("case \"e\": return typeof v === \"string\"\n", "case \"e\":return typeof v===\"string\"\n"),
    # Lines join where the statement plainly goes on, and only there.
    ("a(1,\n2);\nb = c +\nd\n}\n", "a(1,2);b=c+d}\n"),
    ("i++\nj--\nk\n.l()\n", "i++\nj--\nk.l()\n"),
    ("const f = () => {}\ng()\n", "const f=()=>{}\ng()\n"),
    ("t = `one\ntwo`;\nu()\n", "t=`one\ntwo`;u()\n"),
]


def main():
    failed = 0
    for script, expected in CASES:
        got = squeezed(script)
        if got != expected:
            failed += 1
            print(f"FAILED: {script!r} became {got!r}, expected {expected!r}")
    print(f"trim: {len(CASES) - failed} passed, {failed} failed")
    return failed == 0


if __name__ == "__main__":
    sys.exit(0 if main() else 1)
