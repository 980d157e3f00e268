#!/usr/bin/python3
"""Reads the picture of a run, for the tests (standard library only).

  svg_check.py count SVG GROUP   SVG must parse as XML; prints, one per line,
                                 CLASS=N for the elements of each class inside
                                 the element with id GROUP, then width=W and
                                 height=H of the picture
                                 (every bar and text must lie inside
                                 the picture, so nothing is cut off, and
                                 every number in it must be finite), and
                                 places=P, the place rows of GROUP
  svg_check.py marks SVG GROUP   the marks of a panel with an axis in lines
                                 of the log, one class a line: CLASS=A-B,...
                                 (a bar from line A to line B) or CLASS=A,...
                                 (a mark at line A), in order; and served=N,
                                 the served count the panel writes
  svg_check.py barber SVG GROUP  the barber's row: bars=N haircut bars,
                                 naps=M gaps of a pixel or more between them;
                                 and the barber never cuts where the places
                                 show nobody inside (where no visit is left
                                 out of them)
  svg_check.py title SVG SUMMARY the title's lines under the verdict, each
                                 in the class of what it tells, as the
                                 check's SUMMARY lists them: its violations
                                 (and how many more) in broken, its late
                                 barber lines (and how many more) in
                                 late-number, in that order; then the
                                 picture's own notes, in note
  svg_check.py legend SVG        every class of mark the panels use has a
                                 swatch in the legend; waiting, in the chair
                                 and haircut differ in grey as well
  svg_check.py png PNG W H BG    PNG, a page of colour BG (RRGGBB) larger
                                 than the picture, must show the picture at
                                 its top left at W x H pixels and nowhere
                                 else, with its bars in their colours and
                                 something drawn near its right and bottom
                                 edges (no empty margin)
"""
import collections
import struct
import sys
import xml.etree.ElementTree as ET
import zlib


def fail(why):
    print("svg_check: " + why)
    sys.exit(1)


def count(path, group):
    try:
        root = ET.parse(path).getroot()
    except ET.ParseError as e:
        fail("%s is not XML: %s" % (path, e))
    if root.tag != "{http://www.w3.org/2000/svg}svg":
        fail("the root element is %s, not svg" % root.tag)
    found = [e for e in root.iter() if e.get("id") == group]
    if len(found) != 1:
        fail("%d elements with id %s" % (len(found), group))
    w, h = float(root.get("width")), float(root.get("height"))
    import re
    for e in root.iter():
        for k, v in e.attrib.items():
            if k in ("class", "id", "style", "text-anchor", "fill", "xmlns", "version"):
                continue
            if re.search(r"(?i)nan|inf", v):
                fail("a number that is not finite: %s=\"%s\" of a %s" % (k, v[:60], e.tag.rsplit("}", 1)[-1]))
    for e in root.iter():
        tag = e.tag.rsplit("}", 1)[-1]
        if tag not in ("rect", "text") or e.get("width") == "100%":
            continue
        x, y = float(e.get("x", 0)), float(e.get("y", 0))
        right, bottom = x + float(e.get("width", 0)), y + float(e.get("height", 0))
        if x < 0 or y < 0 or right > w + 0.05 or bottom > h + 0.05:
            fail("a %s at %g,%g to %g,%g is outside the %gx%g picture" % (tag, x, y, right, bottom, w, h))
    classes = collections.Counter(e.get("class") for e in found[0].iter() if e.get("class"))
    for c in sorted(classes):
        print("%s=%d" % (c, classes[c]))
    places = [e.text for e in found[0].iter() if e.get("class") == "name" and (e.text or "").startswith("place ")]
    print("places=%d" % len(places))
    print("width=%s" % root.get("width"))
    print("height=%s" % root.get("height"))


SVG_NS = "{http://www.w3.org/2000/svg}"
# Classes of text, bands and grid lines: no marks of the run.
NOT_MARKS = {"band", "name", "head", "num", "tick", "grid", "violation-number", "late-number",
             "title", "kept", "kept-late", "ended-early", "broken", "note"}


def group(path, gid):
    root = ET.parse(path).getroot()
    found = [e for e in root.iter() if e.get("id") == gid]
    if len(found) != 1:
        fail("%d elements with id %s" % (len(found), gid))
    return root, found[0]


def lines_axis(g):
    """The panel's x to a line of the log: its heading says the lines it
    shows, each line in the middle of its slot across the plot's band."""
    import re
    head = next(e for e in g.iter() if e.get("class") == "head").text
    m = re.search(r"lines (\d+) to (\d+)", head)
    a, b = int(m.group(1)), int(m.group(2))
    band = next(e for e in g.iter() if e.get("class") == "band")
    x0, w = float(band.get("x")), float(band.get("width"))
    return lambda x: a - 1 + (x - x0) / w * (b - a + 1) + 0.5


def extent(e):
    """A mark's left and right x."""
    tag = e.tag.rsplit("}", 1)[-1]
    if tag == "rect":
        x = float(e.get("x"))
        return x, x + float(e.get("width"))
    if tag == "path":
        x = float(e.get("d")[1:].split()[0])
        return x, x
    if tag == "g":
        x = float(e.find(SVG_NS + "line").get("x1"))
        return x, x
    return None


def marks(path, gid):
    import re
    _, g = group(path, gid)
    line = lambda x: int(round(lines_axis(g)(x)))
    got = collections.defaultdict(list)
    for e in g.iter():
        c = e.get("class")
        if c in NOT_MARKS or c in ("nap", "n-served", "n-away", "zoom", None):
            continue
        a, b = extent(e)
        tag = e.tag.rsplit("}", 1)[-1]
        got[c].append("%d-%d" % (line(a), line(b)) if tag == "rect" else "%d" % line(a))
    for c in sorted(got):
        print("%s=%s" % (c, ",".join(got[c])))
    for e in g.iter():
        m = re.match(r"served (?:\d+ to )?(\d+),", e.text or "")
        if m:
            print("served=%s" % m.group(1))


def barber(path, gid):
    root, g = group(path, gid)
    bars = sorted(extent(e) for e in g.iter() if e.get("class") == "cutting")
    naps = sum(1 for (_, r), (l, _) in zip(bars, bars[1:]) if l - r >= 1)
    # Someone is inside wherever the barber cuts: the places' bars, joined,
    # cover each of its bars (to a pixel).
    left_out = any("not drawn" in (e.text or "") or "left out" in (e.text or "") for e in root.iter())
    inside = sorted(extent(e) for e in g.iter() if e.get("class") in ("wait", "wait-broken"))
    covered = []
    for a, b in inside:
        if covered and a <= covered[-1][1] + 1:
            covered[-1][1] = max(covered[-1][1], b)
        else:
            covered.append([a, b])
    for a, b in bars if not left_out else []:
        if not any(x <= a + 1 and b <= y + 1 for x, y in covered):
            fail("the barber cuts from x=%g to x=%g with nobody inside for part of it (the places: %s)" %
                 (a, b, " ".join("%g-%g" % (x, y) for x, y in covered)))
    print("bars=%d naps=%d" % (len(bars), naps))


def title(path, summary):
    root = ET.parse(path).getroot()
    # The title, the verdict, then the lines under it: the texts before the legend.
    lines = [(e.get("class"), e.text or "") for e in root if e.tag == SVG_NS + "text"][2:]
    want = []
    for line in open(summary):
        if line.startswith("violation: "):
            want.append("broken")
        elif line.startswith("late: "):
            want.append("late-number")
    if len(lines) < len(want):
        fail("the title has %d lines under the verdict, the summary lists %d" % (len(lines), len(want)))
    notes = lines[len(want):]
    for i, (c, t) in enumerate(lines):
        kind = want[i] if i < len(want) else "note"
        if c != kind or (kind == "note" and not t.startswith("note: ")):
            fail("the title's line %d under the verdict, \"%s\", is drawn as %s, where the summary makes it %s" %
                 (i + 1, t, c, kind))
    print("title: %d lines, %d of them notes" % (len(lines), len(notes)))


def grey(style, cls):
    import re
    m = re.search(r"\." + cls + r"\{fill:#([0-9a-f]{6})", style)
    if not m:
        fail("no fill for .%s in the style" % cls)
    r, g, b = (int(m.group(1)[i:i + 2], 16) for i in (0, 2, 4))
    return 0.299 * r + 0.587 * g + 0.114 * b


def legend(path):
    root, key = group(path, "legend")
    shown = {e.get("class") for e in key.iter() if e.get("class")}
    used = set()
    for e in root.iter():
        if e.get("id") in ("overview", "detail", "violation-detail"):
            used |= {x.get("class") for x in e.iter() if x.get("class")} - NOT_MARKS
    missing = used - shown
    if missing:
        fail("marks the legend does not show: " + " ".join(sorted(missing)))
    style = "".join(e.text or "" for e in root.iter(SVG_NS + "style"))
    levels = [(grey(style, c), c) for c in ("wait", "seat", "cut")]
    for (a, ca), (b, cb) in zip(levels, levels[1:]):
        if a - b < 60:
            fail("%s and %s differ by %.0f of 255 in grey" % (ca, cb, a - b))
    print("legend: %d marks, grey %s" % (len(shown), " ".join("%s %.0f" % (c, v) for v, c in levels)))


def pixels(path):
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        fail(path + " is not a PNG")
    at, idat, head = 8, b"", None
    while at < len(data):
        n, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + n]
        if kind == b"IHDR":
            head = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        at += 12 + n
    w, h, depth, colour, _, _, interlace = head
    if depth != 8 or colour not in (2, 6) or interlace:
        fail("a PNG of a kind this check does not read (depth %d, colour %d)" % (depth, colour))
    bpp = 3 if colour == 2 else 4
    raw, stride = zlib.decompress(idat), w * bpp
    rows, prev = [], bytearray(stride)
    for y in range(h):
        f = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if f == 1:
                line[i] = (line[i] + a) & 255
            elif f == 2:
                line[i] = (line[i] + b) & 255
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append([tuple(line[x * bpp:x * bpp + 3]) for x in range(w)])
        prev = line
    return w, h, rows


def png(path, want_w, want_h, page):
    page_w, page_h, page_rows = pixels(path)
    bg = tuple(int(page[i:i + 2], 16) for i in (0, 2, 4))
    drawn_rows = [y for y in range(page_h) if any(p != bg for p in page_rows[y])]
    drawn_cols = [x for x in range(page_w) if any(r[x] != bg for r in page_rows)]
    if not drawn_rows:
        fail("the screenshot is the bare page")
    box = (drawn_cols[0], drawn_rows[0], drawn_cols[-1] + 1, drawn_rows[-1] + 1)
    if box != (0, 0, want_w, want_h):
        fail("the picture is drawn over %d,%d to %d,%d of the page, not over its %dx%d" %
             (box + (want_w, want_h)))
    w, h = want_w, want_h
    rows = [r[:w] for r in page_rows[:h]]
    seen = collections.Counter(p for r in rows for p in r)
    white = seen[(255, 255, 255)]
    if white > 0.97 * w * h:
        fail("the screenshot is blank: %d of %d pixels white" % (white, w * h))
    # The colours of the picture's own marks (see the style in svg_picture.cpp).
    for name, rgb in (("haircut", (0x08, 0x30, 0x6b)), ("waiting", (0xc6, 0xdb, 0xef)),
                      ("barber cutting", (0x41, 0xab, 0x5d)), ("turned away", (0xcb, 0x18, 0x1d))):
        if seen[rgb] < 50:
            fail("hardly a pixel of the %s colour: %d" % (name, seen[rgb]))
    drawn = lambda ps: sum(p != (255, 255, 255) for p in ps)
    if drawn(r[x] for r in rows for x in range(w - 40, w - 16)) < 100:
        fail("nothing drawn near the right edge")
    if drawn(p for r in rows[h - 40:] for p in r) < 100:
        fail("nothing drawn near the bottom edge")
    print("png: the picture %dx%d on a page of %dx%d, %d colours, %.1f%% white" %
          (w, h, page_w, page_h, len(seen), 100.0 * white / (w * h)))


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "count":
        count(sys.argv[2], sys.argv[3])
    elif len(sys.argv) == 4 and sys.argv[1] in ("marks", "barber"):
        (marks if sys.argv[1] == "marks" else barber)(sys.argv[2], sys.argv[3])
    elif len(sys.argv) == 4 and sys.argv[1] == "title":
        title(sys.argv[2], sys.argv[3])
    elif len(sys.argv) == 3 and sys.argv[1] == "legend":
        legend(sys.argv[2])
    elif len(sys.argv) == 6 and sys.argv[1] == "png":
        png(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), sys.argv[5])
    else:
        fail("usage: svg_check.py count|marks|barber SVG GROUP | title SVG SUMMARY | legend SVG | png PNG W H BG")
