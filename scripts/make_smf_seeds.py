#!/usr/bin/env python3
"""Writes the small seed corpus for the MIDI reader fuzzer (fuzz/corpus/smf/).

Every file is assembled here byte by byte, so the corpus is entirely our own.
Run from anywhere: the output directory is found relative to this script.
"""
import os
import struct

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fuzz", "corpus", "smf")


def vlq(v):
    out = [v & 0x7F]
    v >>= 7
    while v:
        out.insert(0, 0x80 | (v & 0x7F))
        v >>= 7
    return bytes(out)


def ev(delta, *msg):
    return vlq(delta) + bytes(msg)


def tempo(us):
    return bytes([0xFF, 0x51, 0x03]) + us.to_bytes(3, "big")


EOT = bytes([0xFF, 0x2F, 0x00])


def mtrk(*events):
    body = b"".join(events)
    return b"MTrk" + struct.pack(">I", len(body)) + body


def smf(fmt, division, *tracks):
    return b"MThd" + struct.pack(">IHHH", 6, fmt, len(tracks), division) + b"".join(tracks)


def riff_chunk(cid, body):
    pad = b"\0" if len(body) & 1 else b""
    return cid + struct.pack("<I", len(body)) + body + pad


def rmid(*chunks):
    inner = b"RMID" + b"".join(chunks)
    return b"RIFF" + struct.pack("<I", len(inner)) + inner


def melody(channel=0):
    on, off = 0x90 | channel, 0x80 | channel
    return [ev(0, 0xC0 | channel, 0), ev(0, on, 60, 100), ev(240, off, 60, 64),
            ev(0, on, 64, 100), ev(240, off, 64, 64), ev(0, on, 67, 100), ev(480, off, 67, 64)]


SEEDS = {
    "format0.mid": smf(0, 480, mtrk(ev(0, 0xFF, 0x03, 2, ord("A"), ord("B")), ev(0, *tempo(500000)),
                                    *melody(), ev(0, *EOT))),
    "format1_tempo_track.mid": smf(1, 96,
                                   mtrk(ev(0, *tempo(600000)),
                                        ev(0, 0xFF, 0x58, 4, 4, 2, 24, 8),
                                        ev(192, *tempo(400000)), ev(192, *EOT)),
                                   mtrk(*melody(1), ev(0, *EOT)),
                                   mtrk(ev(0, 0xF0, 5, 0x7E, 0x7F, 0x09, 0x01, 0xF7),
                                        *melody(9), ev(0, *EOT))),
    "format2.mid": smf(2, 120,
                       mtrk(ev(0, *tempo(1000000)), *melody(), ev(0, *EOT)),
                       mtrk(*melody(2), ev(60, *EOT))),
    "smpte_25x40.mid": smf(0, 0xE728, mtrk(*melody(), ev(0, *EOT))),
    "smpte_2997.mid": smf(1, 0xE350, mtrk(ev(0, *tempo(500000)), ev(100, *EOT)),
                          mtrk(*melody(3), ev(0, *EOT))),
    "rmi_list.rmi": rmid(riff_chunk(b"LIST", b"INFO" + riff_chunk(b"INAM", b"Seed\0")),
                         riff_chunk(b"DISP", b"\x01\x00\x00"),
                         riff_chunk(b"data", smf(0, 480, mtrk(*melody(), ev(0, *EOT))))),
    "running_status.mid": smf(0, 480, mtrk(
        ev(0, 0x90, 60, 100), ev(120, 62, 100), ev(0, 0xFF, 0x01, 0), ev(120, 64, 100),
        ev(0, 0xF7, 2, 0x43, 0x12), ev(120, 60, 0), ev(0, 62, 0), ev(0, 64, 0),
        ev(0, 0xB0, 7, 100), ev(0, 10, 64), ev(0, 0xE0, 0, 64), ev(10, 0x7F, 0x7F),
        ev(0, *EOT))),
    # What the structure-aware fuzzer starts from besides: resets and bank
    # selects among program changes, a tuning message and its program
    # select, format 2 tracks whose tempo changes meet at one tick.
    "resets_and_banks.mid": smf(0, 96, mtrk(
        ev(0, 0xF0, 10, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7),
        ev(0, 0xB0, 0, 8), ev(0, 0xC0, 4), ev(10, 0xB1, 0, 127), ev(0, 0xC1, 25),
        ev(10, 0xF0, 8, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7),
        ev(0, 0xB0, 32, 8), ev(0, 0xC0, 5), ev(0, 0xB0, 121, 0), ev(0, 0xB0, 1, 40),
        ev(0, 0xF0, 5, 0x7E, 0x7F, 0x09, 0x01, 0xF7), ev(0, 0x90, 60, 100), ev(96, 0x80, 60, 0),
        ev(0, *EOT))),
    "tuning.mid": smf(0, 96, mtrk(
        ev(0, 0xF0, 11, 0x7F, 0x7F, 0x08, 0x02, 0x01, 0x01, 0x3C, 0x3D, 0x10, 0x00, 0xF7),
        ev(0, 0xB0, 101, 0), ev(0, 100, 3), ev(0, 6, 1), ev(0, 0x90, 60, 100), ev(96, 0x80, 60, 0),
        ev(0, *EOT))),
    "format2_tempos_meet.mid": smf(2, 96,
                                   mtrk(ev(0, *tempo(1000000)), ev(96, 0x90, 60, 100), ev(0, *EOT)),
                                   mtrk(ev(0, *tempo(250000)), ev(96, 0x90, 62, 100), ev(0, *EOT))),
}


def main():
    os.makedirs(OUT, exist_ok=True)
    for name, data in sorted(SEEDS.items()):
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)
        print(f"{name}: {len(data)} bytes")


if __name__ == "__main__":
    main()
