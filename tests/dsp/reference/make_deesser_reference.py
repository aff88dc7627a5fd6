#!/usr/bin/python3
"""Prints the de-esser's ratio and low-pass state, sample by sample, for the
short sequences of DeEsserTest.cpp, worked through by hand from the rules:
history shift, squared differences / 1.3, sense, attack speed, target,
recovery, one-pole low-pass, ratio step and ceiling. Inputs and parameters are
first rounded to single precision, as the stage receives them.

Run from this folder:  /usr/bin/python3 make_deesser_reference.py
The printed rows are pasted into DeEsserTest.cpp."""

import numpy as np


def single(v):
    return float(np.float32(v))


def run(xs, rate, intensity, max_de_ess, amount, history_length=3, difference_count=2):
    scale = rate * (1.0 / 44100.0)
    limit = single(intensity) ** 5 * (8192.0 / scale)
    ceiling = 1.0 / 10 ** (single(max_de_ess) / 20.0)
    f = single(amount) * single(amount) / scale
    h = [0.0] * history_length
    d = [0.0] * difference_count
    r, lp = 1.0, 0.0
    rows = []
    for x in map(single, xs):
        h = [x] + h[:-1]
        d = [(h[k] - h[k + 1]) ** 2 / 1.3 for k in range(difference_count)]
        m = (d[0] - d[1]) ** 2 / 1.3
        attack = m * 1024 + 7
        target = min(limit, limit * limit * m + 1)
        recovery = min(1001.0, 0.01 / target + 1)
        e = (1 - abs(x)) * f
        lp = (1 - e) * lp + e * x
        if target > r:
            r = r + 0.0009765625 if attack > 1000 else (r * attack + target) / (attack + 1)
        else:
            r = 1.0 if recovery >= 1000 else (r - 1) / recovery + 1
        r = min(r, ceiling)
        rows.append((r, lp))
    return rows


SEQUENCE = [0.2, -0.1, 0.05, 0.05, 0.0, 0.0]
for name, rate, intensity, max_de_ess, amount in [("at44100", 44100.0, 0.3, -12.0, 0.5),
                                                  ("at88200", 88200.0, 0.3, -3.0, 0.8)]:
    print(name)
    for r, lp in run(SEQUENCE, rate, intensity, max_de_ess, amount):
        print("    { %.17g, %.17g }," % (r, lp))
