"""examples/python/merge_workflow.py, run as a workflow's last step would run
it: on a copy of the example block set, and on one with a stale file."""
import os
import shutil
import tempfile
import types
import unittest

import wfmerge

EXAMPLES = os.environ.get("EXAMPLES_DIR", "examples")


def load_example():
    path = os.path.join(EXAMPLES, "python", "merge_workflow.py")
    module = types.ModuleType("merge_workflow")
    module.__file__ = path
    with open(path, encoding="utf-8") as f:
        exec(compile(f.read(), path, "exec"), module.__dict__)
    return module


class MergeWorkflow(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.dir)
        for block in ("occ_1", "occ_2"):
            shutil.copytree(os.path.join(EXAMPLES, "set", block), os.path.join(self.dir, block))
        self.example = load_example()

    def test_every_kind_merged(self):
        result = self.example.merge_blocks(self.dir)
        self.assertEqual(result["blocks"], ["occ_1/wann", "occ_2/wann"])
        self.assertEqual(sorted(result["files"]), ["centres", "hr", "u", "u_dis", "wsvec"])
        self.assertEqual(set(result["wfs"].values()), {5})
        for kind in result["files"].values():
            path = os.path.join(self.dir, kind["name"])
            self.assertEqual(os.path.getsize(path), kind["bytes"])

    def test_a_stale_file_is_refused_with_its_name(self):
        # Block 2's Hamiltonian replaced by block 1's: 2 WFs where the rest has 3.
        shutil.copy(os.path.join(self.dir, "occ_1", "wann_hr.dat"),
                    os.path.join(self.dir, "occ_2", "wann_hr.dat"))
        with self.assertRaises(wfmerge.MergeError) as caught:
            self.example.merge_blocks(self.dir)
        self.assertIn('"occ_2/wann_hr.dat"', caught.exception.report)
        self.assertFalse(os.path.exists(os.path.join(self.dir, "merged", "wann_hr.dat")))


if __name__ == "__main__":
    unittest.main()
