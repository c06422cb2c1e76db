#!/usr/bin/env python3
"""ferrite-scan --json as a program reads it: every document valid against the schema the
project keeps, and saying what the other outputs say. For each run, the records of the JSON tile
the image written with -o (every byte in exactly one record, in order), agree row by row with
the map written with --map, and the verdict's counts and exit status are those of the records
and of the run.

usage: json_test.py FERRITE_SCAN SCHEMA examples DIR     the recordings in DIR, and the edges
       json_test.py FERRITE_SCAN SCHEMA folder DIR       every recording in DIR on its own, and
                                                          each folder in DIR as takes
       json_test.py FERRITE_SCAN SCHEMA takes DIR [DIR]  takes made of the recordings in DIR,
                                                          and one of another tape from the second
Exit 0 when all hold, 77 (skipped, with the reason) when a folder is absent, 1 otherwise.
"""
import collections
import copy
import csv
import json
import os
import shutil
import subprocess
import sys
import tempfile

SKIPPED = 77
try:
    import jsonschema
except ImportError:
    print("skipped: python3-jsonschema is not installed")
    sys.exit(SKIPPED)

failures = []


def fail(where, what):
    failures.append(f"{where}: {what}")


def recordings_in(folder):
    return sorted(
        os.path.join(folder, f)
        for f in os.listdir(folder)
        if not f.endswith((".cas", ".md", ".json")) and os.path.isfile(os.path.join(folder, f))
    )


class Checker:
    def __init__(self, scan, schema_path, work):
        self.scan = scan
        self.work = work
        schema = json.load(open(schema_path))
        jsonschema.Draft202012Validator.check_schema(schema)
        self.validator = jsonschema.Draft202012Validator(schema)
        self.runs = 0

    def invalid(self, document):
        return [f"{'/'.join(map(str, e.absolute_path))}: {e.message[:200]}"
                for e in self.validator.iter_errors(document)]

    def run(self, inputs, name=None):
        """Runs ferrite-scan on `inputs` with -o, --map and --json; checks and returns the document."""
        self.runs += 1
        name = name or os.path.basename(inputs[0])
        stem = os.path.join(self.work, f"run{self.runs}")
        image, table, report = stem + ".cas", stem + ".csv", stem + ".json"
        p = subprocess.run([self.scan, *inputs, "-o", image, "--map", table, "--json", report],
                           capture_output=True)
        if p.returncode == 1:
            fail(name, f"status 1: {p.stderr.decode(errors='replace').strip()}")
            return None
        if not os.path.exists(report):
            fail(name, "no JSON written")
            return None
        document = json.load(open(report, encoding="utf-8"))
        for error in self.invalid(document):
            fail(name, f"not valid: {error}")
        self.agree(name, document, p.returncode, inputs, image, table)
        return document

    def agree(self, name, document, status, inputs, image, table):
        verdict, records = document["verdict"], document["records"]
        if verdict["exit_status"] != status:
            fail(name, f"exit status {status}, the JSON says {verdict['exit_status']}")
        given = [os.fsencode(i).decode("utf-8", "replace") for i in inputs]
        if [r["path"] for r in document["recordings"]] != given:
            fail(name, "recordings are not those given")
        counts = collections.Counter(r["status"] for r in records)
        if verdict["counts"] != dict(counts) or verdict["records"] != len(records):
            fail(name, f"verdict counts {verdict['counts']} against the records' {dict(counts)}")
        if [r["number"] for r in records] != list(range(1, len(records) + 1)):
            fail(name, "records not numbered 1, 2, ...")
        for r in records:
            rate = document["recordings"][r["source"]["take"] - 1 if "take" in r["source"] else 0]["rate"]
            for at in (r["start"], r["end"]):
                if abs(at["sample"] - at["seconds"] * rate) > 1:
                    fail(name, f"record {r['number']}: sample {at['sample']} is not {at['seconds']} s")
        if status == 2:
            if os.path.exists(image) or os.path.exists(table):
                fail(name, "status 2 wrote an image or a map")
            if records or verdict["image"] is not None:
                fail(name, "status 2 with records or an image in the JSON")
            return
        held = open(image, "rb").read()
        offset = 0
        for r in records:
            if r["offset"] != offset:
                fail(name, f"record {r['number']} at {r['offset']} in the image, not {offset}")
            offset = r["offset"] + r["bytes"]
        if offset != len(held) or verdict["bytes"] != len(held) or verdict["image"] != image:
            fail(name, f"records end at {offset}, the image holds {len(held)}, "
                       f"the verdict says {verdict['bytes']} in {verdict['image']}")
        rows = list(csv.DictReader(open(table, newline="")))
        if len(rows) != len(records):
            fail(name, f"{len(rows)} rows in the map, {len(records)} records in the JSON")
            return
        for row, r in zip(rows, records):
            if int(row["record"]) != r["number"] or int(row["bytes"]) != r["bytes"] or \
                    row["status"] != r["status"]:
                fail(name, f"map row {dict(row)} against record {r['number']}, {r['bytes']} bytes, "
                           f"{r['status']}")
            if document["of"] == "recording":
                for column in ("start", "end"):
                    if abs(float(row[column]) - r[column]["seconds"]) > 0.0005 + 1e-9:
                        fail(name, f"record {r['number']} {column}s at {r[column]['seconds']} s, "
                                   f"the map says {row[column]}")
            else:
                source = document["recordings"][r["source"]["take"] - 1]["path"]
                if int(row["agree"]) != r["agree"] or row["source"] != \
                        f"{source}@{r['start']['seconds']:.3f}":
                    fail(name, f"map row {dict(row)} against record {r['number']}'s source")
        if document["of"] == "takes":
            self.matched(name, document)

    def matched(self, name, document):
        """Each take's records name the merged record they are copies of, as its copies say."""
        takes = document["takes"]["takes"]
        left_out = [t["number"] for t in takes if t["left_out"]]
        if left_out != document["takes"]["left_out"]:
            fail(name, f"takes left out {left_out}, the list says {document['takes']['left_out']}")
        named = {}
        for m in document["records"]:
            for c in m["copies"]:
                for k in c["records"]:
                    named[(c["take"], k)] = m["number"]
        for t in takes:
            for r in t["records"]:
                if r["copy_of"] != named.get((t["number"], r["number"])):
                    fail(name, f"take {t['number']} record {r['number']}: copy of {r['copy_of']}, "
                               f"the merge says {named.get((t['number'], r['number']))}")
                if t["left_out"] and r["copy_of"] is not None:
                    fail(name, f"take {t['number']} is left out but gives a copy")


def examples(checker, folder):
    paths = recordings_in(folder)
    if not paths:
        fail(folder, "no recordings")
        return
    for path in paths:
        document = checker.run([path])
        # Standard output holds the same document, and nothing else.
        p = subprocess.run([checker.scan, path, "--json", "-"], capture_output=True)
        if document is not None and json.loads(p.stdout) != {
                **document, "verdict": {**document["verdict"], "image": None}}:
            fail(path, "--json - gives another document than --json FILE without -o")
    # The JSON is refused over the recording or another output, before anything is written.
    image = os.path.join(checker.work, "image.cas")
    for args in ([paths[0], "--json", paths[0]], [paths[0], "-o", image, "--json", image]):
        p = subprocess.run([checker.scan, *args], capture_output=True, text=True)
        if p.returncode != 1 or p.stdout or os.path.exists(image) or len(p.stderr.splitlines()) != 1:
            fail(" ".join(args), f"status {p.returncode}, not refused in one line: {p.stderr}")
    if os.path.exists("/dev/full"):
        with open("/dev/full", "w") as full:
            p = subprocess.run([checker.scan, paths[0], "--json", "-"], stdout=full,
                               stderr=subprocess.PIPE, text=True)
        if p.returncode != 1 or len(p.stderr.splitlines()) != 1:
            fail("--json - on a full device", f"status {p.returncode}: {p.stderr}")
    # A name of any bytes, and a recording without a tape: still valid JSON, status 2.
    odd = os.path.join(checker.work, "tape\udcff.pcm")  # the byte 0xff
    shutil.copy(paths[0], odd)
    document = checker.run([odd], "a name that is not UTF-8")
    if document is not None and "\ufffd" not in document["recordings"][0]["path"]:
        fail("a name that is not UTF-8", f"path {document['recordings'][0]['path']!r}")
    blank = os.path.join(checker.work, "blank.pcm")
    open(blank, "wb").write(bytes([128]) * 44100)
    document = checker.run([blank])
    if document is not None and (document["verdict"]["exit_status"] != 2 or
                                 document["setting"] is not None):
        fail(blank, "a recording without a tape is not status 2 with no setting")
    # The schema holds: a document with a field taken away, of another format, or with a field
    # it does not name is not valid.
    document = checker.run([paths[0]])
    if document is not None:
        broken = []
        for change in (lambda d: d.pop("format"), lambda d: d.update(format=2),
                       lambda d: d["records"][0].pop("doubt"),
                       lambda d: d["records"][0].update(span=1),
                       lambda d: d["records"][0]["evidence"]["reasons"].append("none"),
                       lambda d: d.update(takes={"takes": [], "groups": [], "left_out": []})):
            d = copy.deepcopy(document)
            change(d)
            broken.append(not checker.invalid(d))
        if any(broken):
            fail("schema", f"changed documents valid: {broken}")


def folder(checker, folder):
    for path in recordings_in(folder):
        checker.run([path])
    for sub in sorted(os.listdir(folder)):
        if os.path.isdir(os.path.join(folder, sub)):
            checker.run(recordings_in(os.path.join(folder, sub)), sub)


def takes(checker, folder, other=None):
    # Two copies of one recording are one pass of the tape: they agree on every record, and
    # verify none.
    source = recordings_in(folder)[0]
    copies = []
    for n in (1, 2):
        copies.append(os.path.join(checker.work, f"take{n}{os.path.splitext(source)[1]}"))
        shutil.copy(source, copies[-1])
    document = checker.run(copies, "two copies as takes")
    if document is not None and (
            any(r["status"] == "verified" or r["agree"] != 2 for r in document["records"])
            or [t["same_pass_as"] for t in document["takes"]["takes"]] != [None, 1]):
        fail("two copies as takes", "a record verified by one pass of the tape")
    # Takes without a tape: status 2, and the document says what each gave.
    blanks = []
    for n in (1, 2):
        blanks.append(os.path.join(checker.work, f"blank{n}.pcm"))
        open(blanks[-1], "wb").write(bytes([128]) * 44100)
    document = checker.run(blanks, "takes without a tape")
    if document is not None and (document["verdict"]["exit_status"] != 2 or
                                 any(t["setting"] is not None for t in document["takes"]["takes"])):
        fail("takes without a tape", "not status 2 with no setting for each take")
    if other is None:
        return
    # A take of another tape: the takes of one of the two tapes are left out.
    document = checker.run([*copies, other], "a take of another tape")
    if document is not None and document["takes"]["left_out"] not in ([1, 2], [3]):
        fail("a take of another tape", f"left out: {document['takes']['left_out']}")


def main():
    scan, schema, case, *dirs = sys.argv[1:]
    if not os.path.isdir(dirs[0]):
        print(f"skipped: {dirs[0]} is absent")
        return SKIPPED
    with tempfile.TemporaryDirectory() as work:
        checker = Checker(scan, schema, work)
        if case == "takes":
            other = None
            if len(dirs) > 1 and os.path.isdir(dirs[1]):
                other = recordings_in(dirs[1])[0]
            elif len(dirs) > 1:
                print(f"not run: the take of another tape, for {dirs[1]} is absent")
            takes(checker, dirs[0], other)
        else:
            {"examples": examples, "folder": folder}[case](checker, dirs[0])
    for f in failures:
        print(f, file=sys.stderr)
    print(f"{checker.runs} runs, {len(failures)} faults")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
