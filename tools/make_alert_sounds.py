#!/usr/bin/env python3
"""Writes the three short alert sounds under packaging/sounds (16-bit mono WAV, 22,050 Hz).

The files are committed; run this again only to change a sound.
"""
import math
import pathlib
import struct
import wave

RATE = 22050
OUT = pathlib.Path(__file__).resolve().parent.parent / "packaging" / "sounds"


def tone(freq, seconds, volume=0.55):
    """A sine note with a soft attack and an exponential fade, plus a quiet octave for body."""
    count = int(RATE * seconds)
    attack = int(RATE * 0.008)
    samples = []
    for i in range(count):
        t = i / RATE
        envelope = min(1.0, i / attack) * math.exp(-4.0 * t / seconds)
        value = math.sin(2 * math.pi * freq * t) + 0.25 * math.sin(4 * math.pi * freq * t)
        samples.append(volume * envelope * value / 1.25)
    return samples


def silence(seconds):
    return [0.0] * int(RATE * seconds)


def write(name, samples):
    OUT.mkdir(parents=True, exist_ok=True)
    with wave.open(str(OUT / name), "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(b"".join(struct.pack("<h", int(max(-1, min(1, s)) * 32767)) for s in samples))


# A rule fired: a bright two-note chime.
write("alert_trigger.wav", tone(880, 0.16) + tone(1318.5, 0.30))
# A group call reached a target: three rising notes.
write("group_call_target.wav", tone(659.3, 0.11) + tone(880, 0.11) + tone(1174.7, 0.28))
# A group call hit its stop loss: two low falling notes, repeated.
write("group_call_stop.wav",
      tone(392, 0.14, 0.65) + tone(311.1, 0.22, 0.65) + silence(0.06) + tone(392, 0.14, 0.65)
      + tone(311.1, 0.26, 0.65))
