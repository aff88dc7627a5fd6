#!/usr/bin/env python3
"""Packs the editor's label typeface: a TrueType collection (version 2.0) of two
DejaVu faces from Debian's fonts-dejavu-core, first face DejaVu Sans Condensed
Bold (the label face), second DejaVu Sans Condensed. Writes MuhFont.ttc and the
fonts' licence beside it into the given folder.

    python3 resources/generators/make_font_collection.py resources/assets
"""
import pathlib
import shutil
import struct
import sys

FONT_FOLDER = pathlib.Path("/usr/share/fonts/truetype/dejavu")
FACES = ["DejaVuSansCondensed-Bold.ttf", "DejaVuSansCondensed.ttf"]
LICENCE = pathlib.Path("/usr/share/doc/fonts-dejavu-core/copyright")


def read_tables(data):
    version, num_tables = struct.unpack(">IH", data[:6])
    tables = []
    for i in range(num_tables):
        tag, checksum, offset, length = struct.unpack(">4sIII", data[12 + 16 * i: 28 + 16 * i])
        tables.append((tag, checksum, data[offset: offset + length]))
    return version, tables


def pad4(blob):
    return blob + b"\0" * (-len(blob) % 4)


def directory_size(num_tables):
    return 12 + 16 * num_tables


def search_fields(num_tables):
    entry_selector = num_tables.bit_length() - 1
    search_range = (1 << entry_selector) * 16
    return search_range, entry_selector, num_tables * 16 - search_range


def build_collection(font_blobs):
    fonts = [read_tables(blob) for blob in font_blobs]
    header_size = 12 + 4 * len(fonts) + 12  # version 2.0 carries the three DSIG fields
    directory_offsets = []
    position = header_size
    for _, tables in fonts:
        directory_offsets.append(position)
        position += directory_size(len(tables))

    directories = b""
    table_data = b""
    data_start = position
    for version, tables in fonts:
        directory = struct.pack(">IH3H", version, len(tables), *search_fields(len(tables)))
        for tag, checksum, blob in sorted(tables, key=lambda t: t[0]):
            offset = data_start + len(table_data)
            directory += struct.pack(">4sIII", tag, checksum, offset, len(blob))
            table_data += pad4(blob)
        directories += directory

    header = struct.pack(">4sHHI", b"ttcf", 2, 0, len(fonts))
    header += b"".join(struct.pack(">I", o) for o in directory_offsets)
    header += struct.pack(">III", 0, 0, 0)  # no digital signature
    return header + directories + table_data


def main():
    out = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".")
    blobs = [(FONT_FOLDER / name).read_bytes() for name in FACES]
    collection = build_collection(blobs)
    (out / "MuhFont.ttc").write_bytes(collection)
    shutil.copyfile(LICENCE, out / "MuhFont_LICENSE.txt")
    print(f"MuhFont.ttc {len(collection)} bytes")


if __name__ == "__main__":
    main()
