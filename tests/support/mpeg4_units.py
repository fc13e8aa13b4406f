"""Start-code units and a bit cursor over MPEG-4 Visual streams, for the tests' header tools."""


def units(data):
    """Splits the stream at start code prefixes 00 00 01: (code, bytes) per unit."""
    starts = []
    i = data.find(b"\x00\x00\x01")
    while i >= 0:
        starts.append(i)
        i = data.find(b"\x00\x00\x01", i + 3)
    for k, s in enumerate(starts):
        end = starts[k + 1] if k + 1 < len(starts) else len(data)
        yield data[s + 3], data[s:end]


class Bits:
    """The bits of a unit as a string of '0' and '1', read from a cursor."""

    def __init__(self, data):
        self.bits = "".join(format(b, "08b") for b in data)
        self.pos = 0

    def read(self, n):
        v = self.bits[self.pos:self.pos + n]
        self.pos += n
        return v

    def num(self, n):
        return int(self.read(n), 2)
