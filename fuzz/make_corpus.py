#!/usr/bin/env python3
"""Writes the seed states of the state fuzzer: the default plug-in state in the
framework's binary XML form ("VC2!", 32-bit little-endian text length, text,
zero byte), and a few variants."""
import struct, pathlib

DECL = '<?xml version="1.0" encoding="UTF-8"?>'
VALUES = ' '.join(f'{n}="0.1500000059604645"' for n in
                  ["Power", "Focus", "Fat", "Doubler", "Reverb", "Delay", "Clarity", "De-Ess"])
DEFAULT = (f'{DECL} <SilkVarnish Bypass="0"><SilkVarnish name="" {VALUES} Gender="0" '
           f'Input_Gain="0.0" Output_Gain="0.0" bypass="0"/></SilkVarnish>')
VARIANTS = {
    "default": DEFAULT,
    "bypass192": DEFAULT.replace('Bypass="0"', 'Bypass="192"', 1),
    "editor": DEFAULT.replace('</SilkVarnish>', '<PresetHandler folder="x" preset="y"/></SilkVarnish>'),
    "lowercase": DEFAULT.replace('SilkVarnish', 'silkvarnish'),
}

here = pathlib.Path(__file__).parent / "corpus"
here.mkdir(exist_ok=True)
for name, text in VARIANTS.items():
    raw = text.encode("utf-8")
    (here / f"{name}.state").write_bytes(b"VC2!" + struct.pack("<I", len(raw)) + raw + b"\0")
