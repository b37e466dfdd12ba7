#!/usr/bin/env python3
"""Writes the sample files and the small ClamAV databases of the backend tests.

    make_samples.py FOLDER

FOLDER/files: the table of files; FOLDER/limits: files past libclamav's
default limits (a sparse 150 MiB file with EICAR at its end, EICAR in zips
nested 18 deep) and a zip of 5 members; FOLDER/db: the databases; FOLDER/bytes_db:
a body signature of EICAR, for the scans of bytes in memory (a boot sector, a
memory image), where a hash of a whole file cannot match. The EICAR test
string is joined here at run time, so no scanner flags this source.
"""
import gzip
import hashlib
import io
import os
import sys
import zipfile

EICAR = ("X5O!P%@AP[4\\PZX54(P^)7CC)7}$EICAR-" + "STANDARD-ANTIVIRUS-TEST-FILE!$H+H*").encode()
BODY = b"KORMW32-body-test-pattern"
LEFT, RIGHT = b"korm-logical-left", b"korm-logical-right"


def zipped(name, data, method):
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", method) as archive:
        archive.writestr(name, data)
    return out.getvalue()


def main(folder):
    files = os.path.join(folder, "files")
    db = os.path.join(folder, "db")
    os.makedirs(files, exist_ok=True)
    os.makedirs(db, exist_ok=True)
    deflated = zipped("eicar.com", EICAR, zipfile.ZIP_DEFLATED)
    samples = {
        "eicar.com": EICAR,
        "deflated.zip": deflated,
        "stored.zip": zipped("eicar.com", EICAR, zipfile.ZIP_STORED),
        "eicar.gz": gzip.compress(EICAR, mtime=0),
        "nested.zip": zipped("inner.zip", deflated, zipfile.ZIP_DEFLATED),
        "body.bin": b"\x00head " + BODY + b" tail\x00",
        "logical.bin": LEFT + b" between " + RIGHT,
        "clean.txt": b"nothing to see here\n",
        "empty.txt": b"",
        # Past what the engine reads into memory itself: read through libclamav.
        "large.bin": b"\x00" * (1 << 20) + BODY,
    }
    for name, data in samples.items():
        with open(os.path.join(files, name), "wb") as out:
            out.write(data)
    limits = os.path.join(folder, "limits")
    os.makedirs(limits, exist_ok=True)
    with open(os.path.join(limits, "big.bin"), "wb") as out:
        out.truncate(150 << 20)
        out.seek(150 << 20)
        out.write(BODY)
    deep = EICAR
    for level in range(18):
        deep = zipped("level%d" % level, deep, zipfile.ZIP_DEFLATED)
    many = io.BytesIO()
    with zipfile.ZipFile(many, "w") as archive:
        for member in range(5):
            archive.writestr("member%d.txt" % member, "member %d" % member)
    for name, data in {"deep.zip": deep, "many.zip": many.getvalue()}.items():
        with open(os.path.join(limits, name), "wb") as out:
            out.write(data)
    databases = {
        "korm.hdb": "%s:%d:Korm.Test.Eicar\n" % (hashlib.md5(EICAR).hexdigest(), len(EICAR)),
        "korm.ndb": "Korm.Test.Body:0:*:%s\n" % BODY.hex(),
        "korm.ldb": "Korm.Test.Logical;Target:0;0&1;%s;%s\n" % (LEFT.hex(), RIGHT.hex()),
    }
    for name, text in databases.items():
        with open(os.path.join(db, name), "w") as out:
            out.write(text)
    bytes_db = os.path.join(folder, "bytes_db")
    os.makedirs(bytes_db, exist_ok=True)
    with open(os.path.join(bytes_db, "korm.ndb"), "w") as out:
        out.write("Korm.Test.EicarBody:0:*:%s\n" % EICAR.hex())


if __name__ == "__main__":
    main(sys.argv[1])
