#!/usr/bin/env python3
"""Writes a tar archive (compressed by its suffix: .tar.xz, .tar.gz, .tar) for the installer tests.

  make-package.py <archive> <member>...

Each member is "<kind>:<name>[:<target>]" with kind
  x  executable file     f  plain file     d  folder
  l  symbolic link to <target>             h  hard link to <target>
  c  character device 1,3                  p  FIFO
  z  file of <target> zero bytes
File contents are the member's name.
"""
import io
import sys
import tarfile


class Zeros(io.RawIOBase):
    """An endless stream of zero bytes, so a large member needs no memory."""

    def readinto(self, buffer):
        buffer[:] = bytes(len(buffer))
        return len(buffer)


modes = {".xz": "w:xz", ".gz": "w:gz"}
output = sys.argv[1]
mode = modes.get(output[output.rfind("."):], "w")
with tarfile.open(output, mode, format=tarfile.GNU_FORMAT) as archive:
    for spec in sys.argv[2:]:
        kind, name, *rest = spec.split(":", 2)
        info = tarfile.TarInfo(name)
        info.mtime = 1700000000
        data = None
        if kind in ("x", "f"):
            data = name.encode()
            info.size = len(data)
            info.mode = 0o755 if kind == "x" else 0o644
        elif kind == "d":
            info.type = tarfile.DIRTYPE
            info.mode = 0o755
        elif kind == "l":
            info.type = tarfile.SYMTYPE
            info.linkname = rest[0]
        elif kind == "h":
            info.type = tarfile.LNKTYPE
            info.linkname = rest[0]
        elif kind == "c":
            info.type = tarfile.CHRTYPE
            info.devmajor, info.devminor = 1, 3
        elif kind == "p":
            info.type = tarfile.FIFOTYPE
        elif kind == "z":
            info.size = int(rest[0])
            info.mode = 0o644
            archive.addfile(info, Zeros())
            continue
        else:
            sys.exit("unknown kind " + kind)
        archive.addfile(info, io.BytesIO(data) if data is not None else None)
