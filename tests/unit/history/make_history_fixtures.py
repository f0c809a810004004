#!/usr/bin/env python3
"""Writes the history file fixtures from the file layout alone.

The records are laid out, scrambled and given their check block here, independently
of the program's code; only the byte permutation table is taken from the program,
because files are tied to it. Run from anywhere; it rewrites fixtures/*.dat.
"""
import hashlib
import pathlib
import re
import struct
from datetime import datetime

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parents[2]


def permutation():
    text = (ROOT / "history" / "history_permutation.h").read_text()
    table = re.search(r"HistoryPermutation = \{(.*?)\};", text, re.S).group(1)
    values = [int(v, 16) for v in re.findall(r"0x[0-9A-Fa-f]{2}", table)]
    assert sorted(values) == list(range(256))
    return values


def filetime(*fields):
    """Local wall-clock fields as a FILETIME (100-ns units since 1601, no zone)."""
    delta = datetime(*fields) - datetime(1601, 1, 1)
    return (delta.days * 86400 + delta.seconds) * 10_000_000 + delta.microseconds * 10


RECORDS = [
    (b"", b"", 0),
    (b"8.8.8.8", b"8.8.4.4", filetime(2026, 12, 18, 9, 30, 15)),
    (b"114.114.114.114", b"", filetime(2027, 1, 2, 23, 59, 59, 990000)),
]


def history_file(records, b, c):
    perm = permutation()
    body = bytearray()
    for primary, secondary, time in records:
        body += primary + b"\0" + secondary + b"\0" + struct.pack("<II", time & 0xFFFFFFFF, time >> 32)
    n = len(body)
    x = body[-1]
    for i in range(n - 1):
        body[i] ^= x
    body = bytearray(perm[v] ^ (n & 0xFF) for v in body)
    mask = b if (b + c) % 2 == 0 else c
    digest = bytes(d ^ mask for d in hashlib.md5(body).digest())
    return bytes(body) + digest + bytes([b, c])


if __name__ == "__main__":
    out = HERE / "fixtures"
    out.mkdir(exist_ok=True)
    # b + c odd: the mask is c; b + c even: the mask is b.
    (out / "three_records_mask_c.dat").write_bytes(history_file(RECORDS, 0x3C, 0xA5))
    (out / "three_records_mask_b.dat").write_bytes(history_file(RECORDS, 0x5A, 0x02))
    for primary, secondary, time in RECORDS:
        print(primary.decode() or "-", secondary.decode() or "-", hex(time))
