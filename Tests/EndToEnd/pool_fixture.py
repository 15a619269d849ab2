#!/usr/bin/env python3
"""Fixtures and checks for the scripts that start the application, in JUCE's binary
value-tree format (the pools' index files) and the pedal's patch-file layout.

    pool_fixture.py make <home>    legacy patch folders and an IR pool with one item
    pool_fixture.py check <home>   the imported patches, "PatchPool.db" and the IR pool
    pool_fixture.py names <home>   the names of the IR pool's entries, one a line
    pool_fixture.py irs <home> <WAV file> <name> [<WAV file> <name> ...]
                                   an IR pool of those entries, in that order, each a copy of
                                   its WAV file under a plain file name
    pool_fixture.py entries <home> the IR pool's entries as JSON, one a line, in order:
                                   {"group": <its group's name or null>, "name": ...,
                                   "sha256": <of its file's bytes, or null when it has none>}

The check prints what it found and exits with 1 when anything is missing or changed.
"""

import hashlib
import json
import os
import shutil
import struct
import sys

ROOT = ("Documents", "Quorva for PX-70QR+")
LEGACY = (".config", "Application Support", "VELK Tonewright", "VFMMacApplication", "Patch")
# Legacy layout: a pool group folder, a loose pool file and a backup folder.
LEGACY_FILES = {
    ("Pool", "Live", "1.vptc"): "Live One",
    ("Pool", "Live", "2.vptc"): "Live Two",
    ("Pool", "Loose.vptc"): "Loose",
    ("Backup", "Gig", "1.vptc"): "Gig One",
    ("Backup", "Gig", "2.vptc"): "Gig Two",
}
WAV = b"RIFF\x24\x00\x00\x00WAVEfmt \x10\x00\x00\x00\x01\x00\x01\x00\x80\xbb\x00\x00\x00\x77\x01\x00\x02\x00\x10\x00data\x00\x00\x00\x00"


def patch_block(name):
    """A second-generation patch of nine empty slots, its memo in both languages, 512 bytes."""
    def chunk(tag, data):
        return tag.encode() + struct.pack("<I", len(data)) + data
    header = bytearray(36)
    header[0:4] = b"PTCF"
    struct.pack_into("<I", header, 8, 2)       # second generation
    struct.pack_into("<I", header, 12, 9)      # slots
    struct.pack_into("<Q", header, 16, 1)      # support mask
    header[26:36] = name.encode().ljust(10)[:10]
    body = bytes(header) + bytes(36) + chunk("TXE1", b"e2e\x00") + chunk("TXJ1", b"e2e\x00")
    block = bytearray(body.ljust(512, b"\x00"))
    struct.pack_into("<I", block, 4, len(block))
    return bytes(block)


# --- JUCE's binary value tree ------------------------------------------------------------

def compressed_int(value):
    magnitude = abs(value)
    data = b""
    while magnitude:
        data += bytes([magnitude & 0xFF])
        magnitude >>= 8
    return bytes([len(data) | (0x80 if value < 0 else 0)]) + data


def c_string(text):
    return text.encode() + b"\x00"


def var(value):
    if isinstance(value, int):
        return compressed_int(5) + b"\x01" + struct.pack("<i", value)
    text = c_string(value)
    return compressed_int(len(text) + 1) + b"\x05" + text


def tree(kind, properties, children=()):
    out = c_string(kind) + compressed_int(len(properties))
    for key, value in properties:
        out += c_string(key) + var(value)
    out += compressed_int(len(children))
    for child in children:
        out += child
    return out


class Reader:
    def __init__(self, data):
        self.data, self.at = data, 0

    def byte(self):
        self.at += 1
        return self.data[self.at - 1]

    def compressed_int(self):
        head = self.byte()
        value = int.from_bytes(self.data[self.at:self.at + (head & 0x7F)], "little")
        self.at += head & 0x7F
        return -value if head & 0x80 else value

    def c_string(self):
        end = self.data.index(b"\x00", self.at)
        text = self.data[self.at:end].decode()
        self.at = end + 1
        return text

    def var(self):
        size = self.compressed_int()
        start = self.at
        marker = self.byte()
        if marker == 1:
            value = struct.unpack_from("<i", self.data, self.at)[0]
        elif marker == 5:
            value = self.data[self.at:start + size - 1].rstrip(b"\x00").decode()
        else:
            value = self.data[self.at:start + size]
        self.at = start + size
        return value

    def tree(self):
        kind = self.c_string()
        properties = {}
        for _ in range(self.compressed_int()):
            key = self.c_string()
            properties[key] = self.var()
        children = [self.tree() for _ in range(self.compressed_int())]
        return {"type": kind, "props": properties, "children": children}


def read_index(path):
    with open(path, "rb") as f:
        data = f.read()
    reader = Reader(data)
    root = reader.tree()
    if reader.at != len(data):
        raise ValueError(f"{path}: {len(data) - reader.at} bytes after the tree")
    return root


# --- make and check ----------------------------------------------------------------------

def make(home):
    legacy = os.path.join(home, *LEGACY)
    for parts, name in LEGACY_FILES.items():
        path = os.path.join(legacy, *parts)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(patch_block(name))
    irs = os.path.join(home, *ROOT, "ImpulseResponses")
    os.makedirs(irs, exist_ok=True)
    with open(os.path.join(irs, "Hall.wav"), "wb") as f:
        f.write(WAV)
    index = tree("PoolRoot", [("name", "root"), ("GroupCount", 1)],
                 [tree("IR", [("name", "Hall"), ("filename", "Hall.wav")])])
    with open(os.path.join(irs, "IRPool.db"), "wb") as f:
        f.write(index)


def check(home):
    problems = []
    patches = os.path.join(home, *ROOT, "Patches")
    root = read_index(os.path.join(patches, "PatchPool.db"))
    found = {}

    def walk(node, group):
        for child in node["children"]:
            if child["type"] == "Patch":
                # The pedal pads names with spaces.
                found[str(child["props"].get("name")).rstrip()] = (group, child["props"].get("filename"))
            else:
                walk(child, child["props"].get("name"))
    walk(root, None)
    expected = {"Live One": "Live", "Live Two": "Live", "Loose": None, "Gig One": "Gig", "Gig Two": "Gig"}
    for name, group in expected.items():
        if name not in found:
            problems.append(f"patch {name!r} is not in PatchPool.db")
            continue
        where, filename = found[name]
        if where != group:
            problems.append(f"patch {name!r} is in group {where!r}, not {group!r}")
        path = os.path.join(patches, filename or "")
        if not filename or os.path.dirname(os.path.normpath(path)) != os.path.normpath(patches):
            problems.append(f"patch {name!r} has the file name {filename!r}")
        elif not os.path.isfile(path):
            problems.append(f"the file of patch {name!r} ({filename}) is gone")
        else:
            with open(path, "rb") as f:
                if f.read() != patch_block(name):
                    problems.append(f"the file of patch {name!r} changed")
    for parts, name in LEGACY_FILES.items():
        if os.path.exists(os.path.join(home, *LEGACY, *parts)) and name in found:
            problems.append(f"the legacy file of {name!r} is still there after its import")

    irs = os.path.join(home, *ROOT, "ImpulseResponses")
    ir_root = read_index(os.path.join(irs, "IRPool.db"))
    items = [(c["props"].get("name"), c["props"].get("filename")) for c in ir_root["children"]]
    if items != [("Hall", "Hall.wav")]:
        problems.append(f"the IR pool holds {items}")
    wav = os.path.join(irs, "Hall.wav")
    if not os.path.isfile(wav) or open(wav, "rb").read() != WAV:
        problems.append("the IR pool's WAV file is gone or changed")

    print(f"pool: {sorted(found)}; IR pool: {items}")
    for problem in problems:
        print("PROBLEM:", problem)
    return 1 if problems else 0


def names(home):
    root = read_index(os.path.join(home, *ROOT, "ImpulseResponses", "IRPool.db"))
    for child in root["children"]:
        print(child["props"].get("name"))
    return 0


def irs(home, *pairs):
    folder = os.path.join(home, *ROOT, "ImpulseResponses")
    os.makedirs(folder, exist_ok=True)
    children = []
    for number, (wav, name) in enumerate(zip(pairs[0::2], pairs[1::2]), 1):
        filename = f"{number}.wav"
        shutil.copyfile(wav, os.path.join(folder, filename))
        children.append(tree("IR", [("name", name), ("filename", filename)]))
    with open(os.path.join(folder, "IRPool.db"), "wb") as f:
        f.write(tree("PoolRoot", [("name", "root"), ("GroupCount", 1)], children))
    return 0


def entries(home):
    folder = os.path.join(home, *ROOT, "ImpulseResponses")

    def digest(filename):
        path = os.path.join(folder, filename or "")
        if not filename or os.path.dirname(os.path.normpath(path)) != os.path.normpath(folder) or not os.path.isfile(path):
            return None
        with open(path, "rb") as f:
            return hashlib.sha256(f.read()).hexdigest()

    def walk(node, group):
        for child in node["children"]:
            if child["type"] != "IR":
                walk(child, child["props"].get("name"))
            else:
                print(json.dumps({"group": group, "name": child["props"].get("name"),
                                  "sha256": digest(child["props"].get("filename"))}))
    walk(read_index(os.path.join(folder, "IRPool.db")), None)
    return 0


if __name__ == "__main__":
    commands = {"make": lambda home: make(home) or 0, "check": check, "names": names, "entries": entries}
    if len(sys.argv) >= 5 and len(sys.argv) % 2 == 1 and sys.argv[1] == "irs":
        sys.exit(irs(*sys.argv[2:]))
    if len(sys.argv) != 3 or sys.argv[1] not in commands:
        sys.exit(__doc__)
    sys.exit(commands[sys.argv[1]](sys.argv[2]))
