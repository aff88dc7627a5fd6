#!/usr/bin/python3
"""Synthesises the embedded stereo plate impulse response (A_Plate_short.wav).

The plate is built from independent Gaussian noise per channel (fixed seeds,
so the output is the same on every run):
  - the noise is split into octave bands with complementary zero-phase
    filters, and each band decays at its own rate (highs die away faster);
  - a fast build-up over the first milliseconds, and one strong early
    transient per channel (left 22 ms, right 25 ms) as a plate's first bloom;
  - everything below 40 Hz is removed (no DC, no rumble);
  - written as 24-bit PCM, 2 channels, 44.1 kHz, 66,002 frames, with a
    plain 44-byte header (a 16-byte "fmt " chunk and the "data" chunk only).

Usage: /usr/bin/python3 make_plate.py [output.wav]   (default: ../assets/A_Plate_short.wav)
"""
import os
import struct
import sys

import numpy as np

RATE = 44100
FRAMES = 66002
SEEDS = (20240611, 20240612)

# (band centre in Hz, T60 in seconds): energy falls 60 dB over T60.
BAND_DECAY = [
    (63, 2.03), (125, 2.03), (250, 2.03), (500, 2.01), (1000, 1.98),
    (2000, 1.82), (4000, 1.46), (8000, 1.04), (16000, 0.73),
]
BAND_LEVEL_DB = [-3.0, 8.0, 9.0, 6.0, 3.0, 0.0, -3.0, -7.0, -13.0]

TARGET_ENERGY = 28.0          # sum of squared samples per channel
TRANSIENTS = ((0.022, 0.53), (0.025, 0.44))   # (time s, peak) left, right
BUILD_UP_S = 0.004
HIGHPASS_HZ = 40.0
END_FLOOR = 2.0e-5            # last frame kept clearly above the 1e-6 silence threshold


def band_masks(n):
    """Complementary octave-band masks on the rfft grid (they sum to one)."""
    freqs = np.fft.rfftfreq(n, 1.0 / RATE)
    logf = np.log2(np.maximum(freqs, 1.0))
    centres = np.log2([c for c, _ in BAND_DECAY])
    masks = np.zeros((len(centres), len(freqs)))
    for i, c in enumerate(centres):
        if i > 0:
            lo = centres[i - 1]
            sel = (logf >= lo) & (logf <= c)
            masks[i, sel] = np.sin(0.5 * np.pi * (logf[sel] - lo) / (c - lo)) ** 2
        else:
            masks[i, logf <= c] = 1.0
        if i + 1 < len(centres):
            hi = centres[i + 1]
            sel = (logf > c) & (logf < hi)
            masks[i, sel] = np.cos(0.5 * np.pi * (logf[sel] - c) / (hi - c)) ** 2
        else:
            masks[i, logf > c] = 1.0
    return freqs, masks


def highpass(x):
    # Zero-padded, so that the filter does not wrap the loud start onto the quiet end.
    n = 2 * len(x)
    spec = np.fft.rfft(x, n)
    freqs = np.fft.rfftfreq(n, 1.0 / RATE)
    order = 4  # magnitude of a 4th-order Butterworth high-pass, applied with zero phase
    ratio = np.maximum(freqs, 1e-9) / HIGHPASS_HZ
    spec *= ratio ** order / np.sqrt(1.0 + ratio ** (2 * order))
    spec[0] = 0.0
    return np.fft.irfft(spec, n)[:len(x)]


def channel(seed, transient_time, transient_peak):
    rng = np.random.default_rng(seed)
    n = FRAMES
    t = np.arange(n) / RATE
    noise = rng.standard_normal(n)
    _, masks = band_masks(n)
    spec = np.fft.rfft(noise)

    out = np.zeros(n)
    for (centre, t60), level_db, mask in zip(BAND_DECAY, BAND_LEVEL_DB, masks):
        band = np.fft.irfft(spec * mask, n)
        envelope = np.exp(-3.0 * np.log(10.0) * t / t60)   # amplitude: -60 dB at t60
        out += band * envelope * 10.0 ** (level_db / 20.0)

    out *= 1.0 - 0.85 * np.exp(-t / BUILD_UP_S)
    out = highpass(out)

    # Scale the diffuse part so that, with the transient, the energy hits the target.
    k = int(round(transient_time * RATE))
    out *= np.sqrt((TARGET_ENERGY - transient_peak ** 2) / np.sum(out ** 2))

    # The early transient: a short symmetric click around frame k, peak exactly there.
    click = np.array([0.18, -0.35, 1.0, -0.35, 0.18]) * transient_peak
    out[k - 2:k + 3] = click
    out = highpass(out)
    out *= transient_peak / out[k]

    if abs(out[-1]) < END_FLOOR:
        out[-1] = END_FLOOR if out[-1] >= 0 else -END_FLOOR
    return out


def to_pcm24(x):
    q = np.clip(np.round(x * 8388608.0), -8388608, 8388607).astype(np.int32)
    b = q.astype('<i4').tobytes()
    return b, q


def write_wav(path, left, right):
    frames = np.empty(2 * FRAMES)
    frames[0::2] = left
    frames[1::2] = right
    _, q = to_pcm24(frames)
    raw = q.astype('<i4').view(np.uint8).reshape(-1, 4)[:, :3].tobytes()
    data_bytes = len(raw)
    header = b"RIFF" + struct.pack("<I", 36 + data_bytes) + b"WAVE"
    header += b"fmt " + struct.pack("<IHHIIHH", 16, 1, 2, RATE, RATE * 6, 6, 24)
    header += b"data" + struct.pack("<I", data_bytes)
    with open(path, "wb") as f:
        f.write(header + raw)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "assets", "A_Plate_short.wav")
    left = channel(SEEDS[0], *TRANSIENTS[0])
    right = channel(SEEDS[1], *TRANSIENTS[1])
    write_wav(path, left, right)


if __name__ == "__main__":
    main()
