#!/usr/bin/env python3
"""Check the fixture tool's CRC-16/XMODEM, SHA-256 and head layout against
Python's own binascii.crc_hqx and hashlib."""
import binascii
import hashlib
import os
import struct
import subprocess
import sys
import tempfile

tool = sys.argv[1]


def run(*args):
    return subprocess.run([tool, *args], check=True, capture_output=True, text=True).stdout.strip()


with tempfile.TemporaryDirectory() as d:
    payloads = [b"123456789", bytes(range(256)) * 7 + b"\x01", os.urandom(1001)]
    for i, p in enumerate(payloads):
        path = os.path.join(d, f"p{i}")
        with open(path, "wb") as f:
            f.write(p)
        assert int(run("crc16", path), 16) == binascii.crc_hqx(p, 0), "crc16 differs"
        assert run("sha256", path) == hashlib.sha256(p).hexdigest().upper(), "sha256 differs"
        out = os.path.join(d, f"f{i}")
        run("file", "-o", out, "--kind", "0xABCD1234", f"kernel={path}")
        with open(out, "rb") as f:
            img = f.read()
        kind, head_crc = struct.unpack(">II", img[0:8])
        data_len, data_crc = struct.unpack(">II", img[340:348])
        assert kind == 0xABCD1234 and len(img) == 352 + len(p) and data_len == len(p)
        assert head_crc == binascii.crc_hqx(img[8:352], 0), "head crc differs"
        assert data_crc == binascii.crc_hqx(img[352:], 0), "data crc differs"
        sub_id, off, length = struct.unpack(">III", img[20:32])
        assert (sub_id, off, length) == (0x0168D200, 0, len(p))
    assert binascii.crc_hqx(b"123456789", 0) == 0x31C3
print("1 passed, 0 failed")
