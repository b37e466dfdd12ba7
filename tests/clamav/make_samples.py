#!/usr/bin/env python3
"""Writes the sample files and the small ClamAV databases of the backend tests.

    make_samples.py FOLDER

FOLDER/files: the table of files; FOLDER/limits: files past libclamav's
default limits (a sparse 150 MiB file with EICAR at its end, EICAR in zips
nested 18 deep) and a zip of 5 members; FOLDER/db: the databases; FOLDER/bytes_db:
a body signature of EICAR, for the scans of bytes in memory (a boot sector, a
memory image), where a hash of a whole file cannot match; FOLDER/signed:
signed databases (.cud unsigned, so libclamav loads it; .cvd and .cld with no
real signature) whose names are or are not UTF-8. The EICAR test string is
joined here at run time, so no scanner flags this source.
"""
import gzip
import hashlib
import io
import os
import sys
import tarfile
import zipfile

EICAR = ("X5O!P%@AP[4\\PZX54(P^)7CC)7}$EICAR-" + "STANDARD-ANTIVIRUS-TEST-FILE!$H+H*").encode()
BODY = b"KORMW32-body-test-pattern"
LEFT, RIGHT = b"korm-logical-left", b"korm-logical-right"


def zipped(name, data, method):
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", method) as archive:
        archive.writestr(name, data)
    return out.getvalue()


def signed(members, compress):
    """A signed database: its 512-byte header, then a tar of the members,
    compressed with gzip unless it is a .cld; a .info first, as libclamav
    wants it, with each member's size and SHA-256."""
    info = "ClamAV-VDB:01 Jan 2026 00-00 +0000:1:1:90:x:x:korm:0\n"
    for name, data in members:
        info += "%s:%d:%s\n" % (name, len(data), hashlib.sha256(data).hexdigest())
    tar = io.BytesIO()
    with tarfile.open(fileobj=tar, mode="w", format=tarfile.USTAR_FORMAT) as archive:
        for name, data in [("korm.info", info.encode())] + members:
            entry = tarfile.TarInfo(name)
            entry.size = len(data)
            archive.addfile(entry, io.BytesIO(data))
    body = gzip.compress(tar.getvalue(), mtime=0) if compress else tar.getvalue()
    head = "ClamAV-VDB:01 Jan 2026 00-00 +0000:1:1:90:%s:x:korm:0" % hashlib.md5(body).hexdigest()
    return head.encode().ljust(512, b" ") + body


def write_signed(folder):
    os.makedirs(folder, exist_ok=True)
    body = BODY.hex().encode()
    good = b"Korm.Good:0:*:" + LEFT.hex().encode() + b"\n"
    bad = good + b"Korm.Bad\xff\xfe:0:*:" + body + b"\n"
    # A character across the reader's 16 KiB pieces, in comments shorter
    # than libclamav's lines.
    straddle = b"#" + b"x" * 1020 + b"\n" + (b"#" + b"x" * 1022 + b"\n") * 15 + "#\u00e9\n".encode()
    assert straddle.index("\u00e9".encode()) == 16 * 1024 - 1
    databases = {
        "good.cud": signed([("korm.ndb", straddle + b"Korm.Caf\xc3\xa9:0:*:" + body + b"\n")], True),
        "bad.cud": signed([("korm.ndb", bad)], True),
        "bad.cld": signed([("korm.ndb", bad)], False),
        "bad.cvd": signed([("korm.hdb", b"44d88612fea8a8f36de82e1278abb02f:68:Korm.Ok\n"), ("korm.ndb", bad)], True),
        # Cut inside a character at the member's end, past a long line.
        "cut.cud": signed([("korm.ndb", straddle + b"Korm.Cut\xc3")], True),
    }
    for name, data in databases.items():
        with open(os.path.join(folder, name), "wb") as out:
            out.write(data)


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
    write_signed(os.path.join(folder, "signed"))


if __name__ == "__main__":
    main(sys.argv[1])
