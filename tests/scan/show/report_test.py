#!/usr/bin/env python3
"""ferrite-scan --report: the page of a clean recording, of a damaged one and of three takes.

usage: report_test.py page    FERRITE_SCAN EXAMPLES DAMAGE_DIR BUILD_DIR CASE
       report_test.py browser FERRITE_SCAN EXAMPLES DAMAGE_DIR BUILD_DIR CASE
       report_test.py firefox FERRITE_SCAN EXAMPLES DAMAGE_DIR BUILD_DIR CASE

page: the page parses as HTML, holds no reference to anything outside itself, stays within its
size, and its data element holds the very document --json writes.
browser: headless Chromium opens the page at #record-N (the first record in doubt, else the
first) and its DOM, once the script has run, shows that record, the waveform of its start, a
waveform strip with its cells, runs and bits for each of its doubtful bytes (with what each
reading, or for takes each take, reads there), and the verdict's counts; a screenshot goes to
BUILD_DIR. For the damaged recording the page's data shows the dropout's silence at a doubtful
byte.
firefox: headless Firefox, which has no DOM dump, takes a screenshot of the page at the same
record; its pixels hold the shade of the waveforms' bytes and the colour of the record's status,
which only the script draws. The screenshot goes to BUILD_DIR.
Exit 0 when all hold, 77 (skipped, with the reason) when a recording or the browser is absent.
"""
import glob
import html.parser
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import wave
import zlib

SKIPPED = 77
MOST_BYTES = 5 * 1000 * 1000
VOID = {"meta", "br", "link", "img", "input", "hr", "area", "base", "col", "embed", "source",
        "track", "wbr", "param"}
# SVG elements the page draws, which the DOM dump writes with end tags: none are void.

mode, scan, examples, damage, build, case = sys.argv[1:7]
CASES = {
    "clean": [os.path.join(examples, "demo.pcm")],
    "damaged": [os.path.join(damage, "silence-3ms.wav")],
    "takes": sorted(glob.glob(os.path.join(damage, "takes-glitches", "*.wav"))),
    # The damaged recording and a copy of it under another name: one pass of the tape, whose
    # doubtful bytes both takes keep the waveforms of.
    "takes_damaged": [os.path.join(damage, "silence-3ms.wav"), "COPY"],
    # A second of the middle level: no record at all (status 2), and a page that says so.
    "no_records": ["SILENCE"],
    # The damaged recording, and a copy of it whose first record a dropout of 0.3 s leaves at a
    # length the format does not allow: the merge leaves that copy out of its vote, and the page
    # shows it at the doubtful bytes all the same, as a piece.
    "takes_pieces": [os.path.join(damage, "silence-3ms.wav"), "SPLIT"],
}
recordings = CASES[case]
MADE = ("COPY", "SILENCE", "SPLIT")
if not recordings or not all(os.path.exists(r) for r in recordings if r not in MADE):
    print(f"skipped: {case}: {recordings or damage + '/takes-glitches'} absent")
    sys.exit(SKIPPED)

failures = []


def fail(what):
    failures.append(f"{case}: {what}")


class Tags(html.parser.HTMLParser):
    """Every element closed in order; the script elements' text kept by id."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.open, self.errors, self.scripts, self.current = [], [], {}, None
        self.elements = []

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        self.elements.append((tag, attrs))
        if tag in VOID:
            return
        self.open.append(tag)
        if tag == "script":
            self.current = attrs.get("id", "")
            self.scripts[self.current] = ""

    def handle_startendtag(self, tag, attrs):
        self.elements.append((tag, dict(attrs)))

    def handle_endtag(self, tag):
        if tag in VOID:
            return
        if not self.open or self.open[-1] != tag:
            self.errors.append(f"</{tag}> closes {self.open[-1:] or 'nothing'}")
            return
        self.open.pop()
        if tag == "script":
            self.current = None

    def handle_data(self, data):
        if self.current is not None:
            self.scripts[self.current] += data


def parse(text):
    tags = Tags()
    tags.feed(text)
    tags.close()
    if tags.errors:
        fail(f"not well formed: {tags.errors[:3]}")
    if tags.open:
        fail(f"left open: {tags.open}")
    return tags


def outside_references(text):
    found = re.findall(r"""(?:src|href)\s*=\s*["']?\s*(?:https?:|//|file:)[^"'\s>]*""", text, re.I)
    found += re.findall(r"@import[^;]*", text, re.I)
    found += [u for u in re.findall(r"url\(\s*([^)]*)\)", text, re.I)
              if not u.strip("'\" ").startswith(("#", "data:"))]
    return found


def png_pixels(path):
    """The RGB of every pixel of an 8-bit, non-interlaced RGB or RGBA PNG, as a list of rows."""
    data = open(path, "rb").read()
    at, chunks, header = 8, b"", None
    while at < len(data):
        length = int.from_bytes(data[at:at + 4], "big")
        kind, body = data[at + 4:at + 8], data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            header = body
        elif kind == b"IDAT":
            chunks += body
        at += 12 + length
    width, height = int.from_bytes(header[0:4], "big"), int.from_bytes(header[4:8], "big")
    depth, colour, interlace = header[8], header[9], header[12]
    if depth != 8 or colour not in (2, 6) or interlace:
        raise ValueError(f"a PNG this test does not read: depth {depth}, colour {colour}")
    step = 3 if colour == 2 else 4
    raw, stride, rows, previous = zlib.decompress(chunks), width * step, [], bytearray(width * step)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - step] if i >= step else 0
            b, c = previous[i], previous[i - step] if i >= step else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append([tuple(line[i:i + 3]) for i in range(0, stride, step)])
        previous = line
    return rows


work = tempfile.mkdtemp(prefix="ferrite-report-")
try:
    if "COPY" in recordings:
        copy = os.path.join(work, "copy.wav")
        shutil.copyfile(recordings[0], copy)
        recordings = [copy if r == "COPY" else r for r in recordings]
    if "SPLIT" in recordings:
        split = os.path.join(work, "split.wav")
        with wave.open(recordings[0], "rb") as given:
            params, frames = given.getparams(), bytearray(given.readframes(given.getnframes()))
        width = params.sampwidth * params.nchannels
        at, length = 3 * params.framerate * width, 3 * params.framerate // 10 * width
        middle = bytes(width) if params.sampwidth > 1 else bytes([128]) * width
        frames[at:at + length] = middle * (length // width)
        with wave.open(split, "wb") as out:
            out.setparams(params)
            out.writeframes(bytes(frames))
        recordings = [split if r == "SPLIT" else r for r in recordings]
    if recordings == ["SILENCE"]:
        recordings = [os.path.join(work, "silence.pcm")]
        open(recordings[0], "wb").write(bytes([128]) * 44100)
    page = os.path.join(work, "tape.html")
    document_path = os.path.join(work, "tape.json")
    run = subprocess.run([scan, *recordings, "--report", page, "--json", document_path],
                         capture_output=True, text=True)
    if run.returncode not in (0, 2, 3):
        print(f"{case}: ferrite-scan ended with {run.returncode}: {run.stderr}")
        sys.exit(1)
    text = open(page, encoding="utf-8").read()
    document = json.load(open(document_path))
    verdict = document["verdict"]

    if mode == "page":
        if os.path.getsize(page) > MOST_BYTES:
            fail(f"{os.path.getsize(page)} bytes, more than {MOST_BYTES}")
        tags = parse(text)
        if outside_references(text):
            fail(f"refers outside itself: {outside_references(text)[:3]}")
        if json.loads(tags.scripts.get("data", "null")) != document:
            fail("the data element is not the document --json writes")
        data = json.loads(tags.scripts.get("page", "null"))
        if len(data["records"]) != len(document["records"]):
            fail("the page's records are not the document's")
        for r, extra in zip(document["records"], data["records"]):
            if len(extra["hex"]) != 2 * r["bytes"]:
                fail(f"record {r['number']}: {len(extra['hex']) // 2} bytes, not {r['bytes']}")
            start = extra.get("start") or {"strips": []}
            if not start["strips"]:
                fail(f"record {r['number']}: no waveform of its start")
            for strip in start["strips"]:
                if strip["value"] != int(extra["hex"][:2], 16) or strip["byte_from"] <= 0:
                    fail(f"record {r['number']}: its start strip does not read its first byte "
                         f"after its leader: {strip['value']} at {strip['byte_from']}")
        if document["of"] == "recording":
            # The image holds at each byte the value of one reading of the record's length:
            # what each reading gives at a doubtful byte holds every reading of the best one's
            # length, and the image's value among them.
            for r, extra in zip(document["records"], data["records"]):
                readings = r["evidence"]["readings"]
                best = [g["bytes"] for g in readings if g["best"]]
                peers = {k for k, g in enumerate(readings) if best and g["bytes"] == best[0]}
                for w in extra["waveforms"]:
                    image = int(extra["hex"][2 * w["byte"]:2 * w["byte"] + 2], 16)
                    given = {o["reading"]: o["value"] for o in w["readings"]}
                    if not set(given) <= peers or image not in given.values():
                        fail(f"record {r['number']} byte {w['byte']}: the readings "
                             f"{sorted(peers)} give {given}, not the image's {image}")
        pieces = [s for r in data["records"] for w in r["waveforms"] for s in w["strips"]
                  if s.get("piece")]
        if case == "takes_pieces" and not pieces:
            fail("the take left out of the vote shows nothing at the doubtful bytes")
        if case != "takes_pieces" and pieces:
            fail(f"{len(pieces)} strips of pieces where every take holds its records whole")
        if case == "takes_pieces":
            # The copy is the first take's samples but for the dropout, seconds before the
            # doubtful bytes: each piece shows the very byte the first take shows there.
            for r in data["records"]:
                for w in r["waveforms"]:
                    whole = {s["preparation"]: s["value"] for s in w["strips"]
                             if s["take"] == 1 and not s.get("piece")}
                    for s in w["strips"]:
                        if s.get("piece") and s["value"] != whole.get(s["preparation"]):
                            fail(f"byte {w['byte']}: the piece reads {s['value']} where the "
                                 f"first take reads {whole.get(s['preparation'])}")
        if case == "damaged":
            # The dropout is 3 ms at the middle level, where the border lies and neither level
            # of the tape does: the samples as they are hold it at a doubtful byte.
            flat = 2 * 44100 // 1000

            def holds_silence(strip):
                samples = bytes.fromhex(strip["samples"])
                return any(max(samples[i:i + flat]) - min(samples[i:i + flat]) < 16 and
                           abs(sum(samples[i:i + flat]) / flat - strip["border"]) < 24
                           for i in range(0, len(samples) - flat, 4))

            strips = [s for r in data["records"] for w in r["waveforms"] for s in w["strips"]
                      if s["preparation"] == "plain"]
            if not any(holds_silence(s) for s in strips):
                fail("no doubtful byte's waveform shows the silence")
    elif mode == "firefox":
        firefox = shutil.which("firefox-esr") or shutil.which("firefox")
        if not firefox:
            print("skipped: no firefox to open the page in (apt-get install firefox-esr)")
            sys.exit(SKIPPED)
        in_doubt = [r for r in document["records"] if r["doubt"]]
        record = (in_doubt or document["records"] or [{"number": 1, "status": None}])[0]
        screenshot = os.path.join(build, f"report-{case}-firefox.png")
        if os.path.exists(screenshot):
            os.remove(screenshot)
        profile = tempfile.mkdtemp(dir=work)
        subprocess.run([firefox, "--headless", "--no-remote", "--profile", profile,
                        "--window-size=1200,2400", "--screenshot", screenshot,
                        f"file://{page}#record-{record['number']}"],
                       capture_output=True, text=True, timeout=120,
                       env=dict(os.environ, HOME=profile, MOZ_CRASHREPORTER_DISABLE="1"))
        if not os.path.exists(screenshot):
            fail(f"no screenshot at {screenshot}")
        else:
            data = json.loads(parse(text).scripts.get("page", "null"))
            colours = {s["name"]: s["colour"] for s in data["statuses"]}
            counts = {}
            for row in png_pixels(screenshot):
                for rgb in row:
                    counts[rgb] = counts.get(rgb, 0) + 1
            rgb = lambda hex_: tuple(int(hex_[i:i + 2], 16) for i in (1, 3, 5))
            # The shade of a strip's byte: the start of the record and each doubtful byte.
            shade = counts.get(rgb("#ffe2bd"), 0)
            status = counts.get(rgb(colours[record["status"]]), 0) if record["status"] else 0
            if document["records"] and (shade < 1000 or status < 500):
                fail(f"Firefox drew {shade} pixels of the bytes' shade and {status} of the "
                     f"record's status colour")
            if not document["records"] and shade:
                fail("Firefox drew a waveform without records")
            print(f"{case}: Firefox's screenshot of record {record['number']} in {screenshot}")
    else:
        chromium = shutil.which("chromium") or shutil.which("chromium-browser")
        if not chromium:
            print("skipped: no chromium to open the page in (apt-get install chromium)")
            sys.exit(SKIPPED)
        in_doubt = [r for r in document["records"] if r["doubt"]]
        # Without records, #record-1 opens nothing.
        record = (in_doubt or document["records"] or [{"number": 1, "doubt": []}])[0]
        number = record["number"]
        doubtful = sum(d["bytes"] for d in record["doubt"])
        url = f"file://{page}#record-{number}"

        def chromium_run(*what):
            profile = tempfile.mkdtemp(dir=work)
            flags = ["--headless", "--disable-gpu", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update",
                     "--disable-sync", f"--user-data-dir={profile}"]
            if os.geteuid() == 0:
                flags.append("--no-sandbox")
            return subprocess.run([chromium, *flags, *what, url], capture_output=True,
                                  text=True, timeout=120)

        dom = chromium_run("--dump-dom").stdout
        tags = parse(dom)
        shown = [a for t, a in tags.elements if a.get("id") == "record-page"]
        if not document["records"]:
            if not shown or "hidden" not in shown[0]:
                fail(f"a record's page is shown without records: {shown}")
            if "Every record is backed" in re.sub(r"(?s)<script.*?</script>", "", dom):
                fail("no record found, yet the page says every record is backed")
        elif not shown or shown[0].get("data-record") != str(number) or "hidden" in shown[0]:
            fail(f"record {number}'s page is not shown: {shown}")
        waveforms = [a for t, a in tags.elements if a.get("class") == "waveform"]
        marked = [a for t, a in tags.elements if a.get("class") == "doubt"]
        drawn = {int(a["data-byte"]) for a in waveforms}
        wanted = {d["offset"] + k for d in record["doubt"] for k in range(d["bytes"])}
        if {int(a["data-byte"]) for a in marked} != wanted:
            fail(f"the dump marks {len(marked)} bytes, not the {doubtful} doubtful")
        not_drawn = [int(a["data-not-drawn"]) for t, a in tags.elements if "data-not-drawn" in a]
        if document["of"] == "recording" and drawn != wanted:
            fail(f"waveforms of bytes {sorted(drawn)[:8]}, not of {sorted(wanted)[:8]}")
        if not drawn <= wanted or len(drawn) + sum(not_drawn) != doubtful:
            fail(f"{len(drawn)} waveforms and {not_drawn} not drawn of {doubtful} doubtful")
        pieces = sum(1 for t, a in tags.elements if a.get("class") == "one-strip piece")
        if case == "takes_pieces" and pieces < len(drawn):
            fail(f"{pieces} strips of pieces drawn for {len(drawn)} bytes")
        beside = sum(1 for t, a in tags.elements if a.get("class") == "caption takes")
        if document["of"] == "takes" and beside != len(drawn):
            fail(f"what the takes read is beside {beside} of {len(drawn)} waveforms")
        strips = sum(1 for t, a in tags.elements if a.get("class") == "strip")
        cells = sum(1 for t, a in tags.elements if a.get("class") == "cell")
        if drawn and (strips < len(drawn) or cells < len(drawn)):
            fail(f"{strips} strips and {cells} cells drawn for {len(drawn)} bytes")
        runs = sum(1 for t, a in tags.elements if a.get("class") == "run")
        bits = sum(1 for t, a in tags.elements if a.get("class") == "bit")
        if drawn and (runs < 2 * len(drawn) or bits < 9 * len(drawn)):
            fail(f"{runs} runs and {bits} bits drawn for {len(drawn)} bytes")
        readings = sum(1 for t, a in tags.elements if a.get("class") == "caption readings")
        if document["of"] == "recording" and readings != len(drawn):
            fail(f"what the readings give is beside {readings} of {len(drawn)} waveforms")
        starts = sum(1 for t, a in tags.elements if a.get("class") == "waveform start")
        if document["records"] and starts != 1:
            fail(f"{starts} waveforms of the record's start")
        # The recording's level, or each take's on the one time axis.
        levels = sum(1 for t, a in tags.elements if a.get("class") == "tape-level")
        wanted_levels = len(recordings) if document["of"] == "takes" else 1
        if levels != wanted_levels:
            fail(f"{levels} level bands drawn, not {wanted_levels}")
        counts = {name: int(n) for name, n in re.findall(r'data-status="([^"]*)">(\d+)<', dom)}
        if counts != verdict["counts"]:
            fail(f"the page counts {counts}, the verdict {verdict['counts']}")
        screenshot = os.path.join(build, f"report-{case}.png")
        chromium_run(f"--screenshot={screenshot}", "--window-size=1200,1600")
        if not os.path.exists(screenshot):
            fail(f"no screenshot at {screenshot}")
        else:
            print(f"{case}: screenshot of record {number} in {screenshot}")
finally:
    shutil.rmtree(work, ignore_errors=True)

for f in failures:
    print(f)
sys.exit(1 if failures else 0)
