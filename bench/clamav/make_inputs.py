#!/usr/bin/env python3
"""The ClamAV benchmarks' inputs.

    make_inputs.py database FOLDER [HASHES]   100,000 (or HASHES) hash and 5,000 body signatures
    make_inputs.py archives FOLDER   zip and gzip archives of generated text

The signatures are random, so that loading and matching cost what they cost
with databases of that size; one hash signature is EICAR's, so that the runs
find something. The EICAR string is joined at run time.
"""
import gzip
import hashlib
import io
import os
import random
import sys
import zipfile

EICAR = ("X5O!P%@AP[4\\PZX54(P^)7CC)7}$EICAR-" + "STANDARD-ANTIVIRUS-TEST-FILE!$H+H*").encode()


def database(folder, hashes=100000):
    rng = random.Random(18)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "bench.hdb"), "w") as out:
        out.write("%s:%d:Bench.Eicar\n" % (hashlib.md5(EICAR).hexdigest(), len(EICAR)))
        for n in range(hashes - 1):
            out.write("%032x:%d:Bench.Hash.%d\n" % (rng.getrandbits(128), rng.randrange(100, 1 << 20), n))
    with open(os.path.join(folder, "bench.ndb"), "w") as out:
        for n in range(5000):
            out.write("Bench.Body.%d:0:*:%s\n" % (n, rng.getrandbits(160).to_bytes(20, "big").hex()))


def text(rng, size):
    words = [b"scan", b"engine", b"archive", b"walk", b"file", b"kind", b"list", b"report"]
    out = bytearray()
    while len(out) < size:
        out += rng.choice(words) + b" "
    return bytes(out[:size])


def archives(folder):
    rng = random.Random(19)
    os.makedirs(folder, exist_ok=True)
    for n in range(300):
        members = [("doc%d.txt" % m, text(rng, rng.randrange(1000, 60000))) for m in range(8)]
        if n % 50 == 0:
            members.append(("eicar.com", EICAR))
        buffer = io.BytesIO()
        with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as archive:
            for name, data in members:
                archive.writestr(name, data)
        with open(os.path.join(folder, "bundle%d.zip" % n), "wb") as out:
            out.write(buffer.getvalue())
        with open(os.path.join(folder, "notes%d.txt.gz" % n), "wb") as out:
            out.write(gzip.compress(text(rng, rng.randrange(1000, 100000)), mtime=0))


if __name__ == "__main__":
    {"database": database, "archives": archives}[sys.argv[1]](sys.argv[2], *map(int, sys.argv[3:]))
