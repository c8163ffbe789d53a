#!/usr/bin/env python3
"""leafinfo's JSON against its schema and its text output, run by the
leafinfo e2e tests. Every document any command below reads is validated
against docs/leafinfo.schema.json (Debian's python3-jsonschema).

  leafinfo_json.py documents < OUTPUT
      OUTPUT, what `leafinfo -j` wrote, is one document per line, each valid
      against the schema; prints the "file" member of each, one per line.
  leafinfo_json.py figures LEAFINFO FILE...
      For each file, the document of `leafinfo -j -c -w '*' FILE` parses and
      holds the same figures as the text of the summary, --pages, --fonts and
      --check.
  leafinfo_json.py bytes LEAFINFO FILE COMMENT_HEX AREA_HEX NAME_HEX
      The comment and the area and name of the first font come back, byte for
      byte, from the strings of the document (each byte one code point).

Prints what differs and exits 1, or exits 0.
"""
import json
import os
import subprocess
import sys

try:
    import jsonschema
except ImportError:
    sys.exit("leafinfo_json.py: python3-jsonschema is needed (apt-get install python3-jsonschema)")

SCHEMA_PATH = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs",
                           "leafinfo.schema.json")
with open(SCHEMA_PATH) as f:
    SCHEMA = json.load(f)
jsonschema.Draft202012Validator.check_schema(SCHEMA)
VALIDATOR = jsonschema.Draft202012Validator(SCHEMA)


class Invalid(Exception):
    pass


def load(line):
    """One document, parsed and validated against the schema."""
    doc = json.loads(line)
    errors = sorted(VALIDATOR.iter_errors(doc), key=lambda e: list(e.absolute_path))
    if errors:
        raise Invalid("; ".join(f"{'/'.join(str(p) for p in e.absolute_path) or '(document)'}: "
                                f"{e.message}" for e in errors))
    return doc


def run(args):
    r = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    return r.returncode, r.stdout.decode("latin-1")


def counters(c):
    last = 9
    while last > 0 and c[last] == 0:
        last -= 1
    return "[" + ".".join(str(v) for v in c[: last + 1]) + "]"


def points(v):
    return ("%.5f" % v).rstrip("0").rstrip(".") + "pt"


def rows(text):
    """The rows of the first table of `text`, after its heading, up to a blank line."""
    lines = text.splitlines()[1:]
    if "" in lines:
        lines = lines[: lines.index("")]
    return [line.split() for line in lines]


def figures(leafinfo, path):
    problems = []

    def same(what, got, want):
        if got != want:
            problems.append(f"{what}: JSON {got!r}, text {want!r}")

    status, out = run([leafinfo, "-j", "-c", "-w", "*", path])
    doc = load(out)
    valid = status == 0
    same("valid", doc["valid"], valid)

    _, pages = run([leafinfo, "-p", path])
    text = rows(pages)
    same("page count", len(doc["pages"]), len(text))
    run_of = {}
    for k, r in enumerate(doc["runs"]):
        same(f"run {k + 1} counters", [r["firstCounters"], r["lastCounters"]],
             [doc["pages"][r["first"] - 1]["counters"], doc["pages"][r["last"] - 1]["counters"]])
        for page in range(r["first"], r["last"] + 1):
            run_of[page] = str(k + 1)
    same("runs cover the pages", sorted(run_of), [p["page"] for p in doc["pages"]])
    variant = doc["variant"]
    for p, t in zip(doc["pages"], text):
        fonts = ",".join(str(k) for k in p["fonts"]) or "-"
        want = [str(p["page"]), counters(p["counters"]), run_of.get(p["page"], "?"), str(p["offset"]),
                str(p["length"]), fonts, str(p["specials"])]
        # XDV's pages count their glyph commands and glyphs, pTeX's their dir
        if variant["name"] == "XDV":
            want += [str(p["glyphRuns"]), str(p["glyphs"])]
        if variant["directionPages"] > 0:
            want.append(str(p["directions"]))
        same(f"page {p['page']}", want, t)
    same("glyph runs", variant["glyphRuns"], sum(p["glyphRuns"] for p in doc["pages"]))
    same("direction pages", variant["directionPages"], sum(1 for p in doc["pages"] if p["directions"]))
    same("selection of *", doc["selection"], [p["page"] for p in doc["pages"]])

    _, fonts = run([leafinfo, "-f", path])
    text = rows(fonts)
    same("font count", len(doc["fonts"]), len(text))
    for f, t in zip(doc["fonts"], text):
        first = "-" if f["firstPage"] is None else str(f["firstPage"])
        native = f["native"] is not None
        same(f"font {f['font']}",
             [str(f["font"]), f["area"] + f["name"], points(f["scalePt"]), "-" if native else points(f["designPt"]),
              "-" if native else "%08X" % f["checksum"], first], t)
    natives = [f for f in doc["fonts"] if f["native"] is not None]
    if natives:
        table = fonts.split("\nnative fonts:\n", 1)[1]
        same("native fonts", [str(f["font"]) for f in natives], [r[0] for r in rows(table)])

    _, summary = run([leafinfo, path])
    lines = dict(line.split(":", 1) for line in summary.splitlines() if not line.startswith(" "))
    same("size", f"{doc['size']} bytes", lines["size"].strip())
    pre = doc["preamble"]
    same("version", str(pre["id"]), lines["DVI version"].strip())
    named = {"DVI": "", "pTeX": "pTeX", "XDV": "XeTeX XDV"}[doc["variant"]["name"]]
    same("variant", named, lines.get("variant", "").strip()[: len(named)])
    same("units", f"num {pre['num']}, den {pre['den']}", lines["units"].strip())
    same("magnification", str(pre["mag"]), lines["magnification"].strip())
    same("pages", str(len(doc["pages"])), lines["pages"].split(",")[0].strip())
    if doc["pages"]:
        same("numbering runs", str(len(doc["runs"])), lines["numbering runs"].split(":")[0].strip())
    if doc["postamble"] is None:
        same("postamble", "not found", lines["postamble"].strip())
    else:
        same("stack", str(doc["postamble"]["maxStack"]), lines["max stack depth"].strip())

    _, check = run([leafinfo, "-c", path])
    shown = [line for line in check.splitlines()[:-1]]
    same("problems", [f"{path}:{p['offset']}: " + ("note: " if p["severity"] == "note" else "")
                      + p["message"] for p in doc["problems"]], shown)
    return problems


def round_trip(leafinfo, path, comment, area, name):
    _, out = run([leafinfo, "-j", path])
    doc = load(out)
    problems = []
    got = doc["preamble"]["comment"].encode("latin-1")
    if got != bytes.fromhex(comment):
        problems.append(f"comment {got!r}")
    f = doc["fonts"][0]
    if f["area"].encode("latin-1") != bytes.fromhex(area) or f["name"].encode("latin-1") != bytes.fromhex(name):
        problems.append(f"font {f['area']!r} {f['name']!r}")
    if not out.isascii():
        problems.append("the document is not plain ASCII")
    return problems


def documents():
    out = sys.stdin.buffer.read().decode("latin-1")
    if out and not out.endswith("\n"):
        return ["the last document does not end its line"]
    for line in out.splitlines():
        print(load(line)["file"])
    return []


def main():
    try:
        if sys.argv[1] == "documents":
            problems = documents()
        elif sys.argv[1] == "figures":
            problems = [f"{path}: {p}" for path in sys.argv[3:] for p in figures(sys.argv[2], path)]
        else:
            problems = round_trip(*sys.argv[2:7])
    except Invalid as e:
        problems = [f"not valid against the schema: {e}"]
    for p in problems:
        print(p)
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
