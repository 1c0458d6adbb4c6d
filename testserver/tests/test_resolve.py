import unittest

from testserver.handlers.resolve import merge_chunks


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


if __name__ == "__main__":
    unittest.main()
