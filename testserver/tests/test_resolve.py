import struct
import unittest

from testserver.handlers.resolve import merge_chunks, packed, split_lines


class MergeChunksTest(unittest.TestCase):
    def test_kinds_of_change(self):
        base = ["a\n", "b\n", "c\n", "d\n", "e\n"]
        theirs = ["a\n", "B\n", "c\n", "D\n", "e\n"]
        yours = ["a\n", "b\n", "c\n", "Y\n", "e\n", "f\n"]
        self.assertEqual(merge_chunks(base, theirs, yours), [
            (15, "a\n"), (5, "b\n"), (10, "B\n"), (15, "c\n"),
            (17, "d\n"), (26, "D\n"), (28, "Y\n"), (15, "e\n"), (12, "f\n"),
        ])

    def test_conflict_at_start_and_same_change(self):
        self.assertEqual(merge_chunks(["x\n"], ["t\n"], ["y\n"]),
                         [(17, "x\n"), (26, "t\n"), (28, "y\n")])
        self.assertEqual(merge_chunks(["x\n"], ["s\n"], ["s\n"]), [(1, "x\n"), (14, "s\n")])
        self.assertEqual(merge_chunks([], ["t\n"], ["y\n"]), [(17, ""), (26, "t\n"), (28, "y\n")])

    def test_conflict_with_an_empty_side_sends_every_chunk(self):
        # A side that deleted the lines still gets its (empty) chunk, so
        # the merged file carries that side's marker line.
        base = ["a\n", "x\n", "c\n"]
        for theirs, yours, want in [
                (["a\n", "c\n"], ["a\n", "y\n", "c\n"], [(26, ""), (28, "y\n")]),
                (["a\n", "t\n", "c\n"], ["a\n", "c\n"], [(26, "t\n"), (28, "")])]:
            self.assertEqual(merge_chunks(base, theirs, yours),
                             [(15, "a\n"), (17, "x\n")] + want + [(15, "c\n")])

    def test_bytes_split_only_at_newlines(self):
        lines = split_lines(b"a\r\nb\rc\nlast")
        self.assertEqual(lines, [b"a\r\n", b"b\rc\n", b"last"])
        self.assertEqual(split_lines(b""), [])
        self.assertEqual(merge_chunks(lines, lines[:2] + [b"LAST"], lines),
                         [(15, b"a\r\nb\rc\n"), (5, b"last"), (10, b"LAST")])


class PackedMessageTest(unittest.TestCase):
    def test_layout(self):
        out = packed("Theirs: %action%", [("action", "text+x")], sub=965)
        sev, generic, count, code, n = struct.unpack_from("<iiiii", out)
        self.assertEqual((sev, generic, count), (1, 0, 1))
        self.assertEqual((code >> 28, (code >> 24) & 15, code & 1023), (1, 1, 965))
        rest = out[20:]
        self.assertEqual(rest[:n + 1], b"Theirs: %action%\0")
        rest = rest[n + 1:]
        self.assertEqual(rest, struct.pack("<i", 6) + b"action" + struct.pack("<i", 6) + b"text+x")

    def test_open_variable_marks_where_the_clients_argument_goes(self):
        out = packed("Unknown answer '%answer%'.")
        walk = struct.pack("<i", 24) + b"errorMarshall2WalkOffset" + struct.pack("<i", 2) + b"16"
        self.assertTrue(out.endswith(walk))


if __name__ == "__main__":
    unittest.main()
