"""The Python API against the program: every mode's examples merged, a bad
block, a refusal, the program looked for, and the summary's fields.

Run with WFMERGE naming the program and EXAMPLES_DIR the examples:
    WFMERGE=build/release/wfmerge EXAMPLES_DIR=examples \\
        python3 -m unittest discover -s python/tests -t python
"""
import dataclasses
import os
import shutil
import stat
import tempfile
import unittest
from unittest import mock

import wfmerge
from wfmerge import _api

EXAMPLES = os.environ.get("EXAMPLES_DIR", "examples")


class InAScratchDirectory(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.dir)

    def copy(self, *names):
        for name in names:
            source = os.path.join(EXAMPLES, name)
            if os.path.isdir(source):
                shutil.copytree(source, os.path.join(self.dir, name))
            else:
                shutil.copy(source, self.dir)


class MergeEachMode(InAScratchDirectory):
    CASES = [
        ("U", ["block1.mat", "block2.mat"], "wann_u.mat", {"bands": 5, "kpoints": 4}),
        ("U_dis", ["block1_dis.mat", "block2_dis.mat"], "wann_u_dis.mat",
         {"bands": 7, "wfs": 5, "kpoints": 4}),
        ("centres", ["block1.xyz", "block2.xyz"], "wann_centres.xyz",
         {"centres": 3, "atoms": 3}),
        ("hr", ["block1_hr.dat", "block2_hr.dat"], "wann_hr.dat", {"wfs": 5, "rpoints": 7}),
        ("wsvec", ["block1_wsvec.dat", "block2_wsvec.dat"], "wann_wsvec.dat",
         {"wfs": 5, "rpoints": 7}),
    ]

    def test_each_mode_gives_its_summary(self):
        for mode, blocks, output, totals in self.CASES:
            with self.subTest(mode=mode):
                self.copy(*blocks)
                s = wfmerge.merge(mode, blocks, cwd=self.dir)
                self.assertEqual((s.mode, s.status, s.exit_status, s.report),
                                 (mode, "merged", 0, None))
                self.assertEqual(dict(s.totals), totals)
                self.assertEqual([b.name for b in s.blocks], blocks)
                self.assertEqual(s.output.name, output)
                self.assertEqual(s.output.bytes, os.path.getsize(os.path.join(self.dir, output)))
                self.assertIn(s.output.pass_, ("streamed", "sequential"))
                self.assertTrue(s.output.placed)
                self.assertEqual(s.kinds, ())

    def test_block_set_and_output_prefix(self):
        self.copy("set")
        s = wfmerge.merge("all", ["set/occ_1", "set/occ_2"], output="merged", cwd=self.dir)
        self.assertEqual([k.kind for k in s.kinds], ["u", "u_dis", "centres", "hr", "wsvec"])
        self.assertEqual([b.name for b in s.blocks], ["set/occ_1/wann", "set/occ_2/wann"])
        self.assertEqual(s.output.name, "merged")
        self.assertTrue(s.output.placed)
        for k in s.kinds:
            self.assertTrue(os.path.exists(os.path.join(self.dir, k.output.name)), k.output)
            self.assertTrue(k.output.placed)
        self.assertEqual(s.kinds[3].totals["wfs"], 5)

    def test_the_summary_is_frozen(self):
        self.copy("block1.mat")
        s = wfmerge.merge("U", ["block1.mat"], cwd=self.dir)
        with self.assertRaises(dataclasses.FrozenInstanceError):
            s.mode = "hr"
        self.assertEqual(s.document["schema"], 4)


class Failures(InAScratchDirectory):
    def test_a_bad_block_raises_merge_error_naming_it(self):
        self.copy("block1.mat")
        with open(os.path.join(self.dir, "cut.mat"), "w") as f:
            f.write(open(os.path.join(EXAMPLES, "block2.mat")).read()[:300])
        with self.assertRaises(wfmerge.MergeError) as caught:
            wfmerge.merge("U", ["block1.mat", "cut.mat"], cwd=self.dir)
        e = caught.exception
        self.assertNotIsInstance(e, wfmerge.Refused)
        self.assertEqual(e.status, 2)
        self.assertIn('file "cut.mat"', e.report)
        self.assertEqual(e.summary.status, "failed")
        self.assertEqual(e.summary.report, e.report)
        self.assertIsNone(e.summary.output.bytes)

    def test_a_missing_block_is_named_with_nothing_counted(self):
        with self.assertRaises(wfmerge.MergeError) as caught:
            wfmerge.merge("hr", ["gone_hr.dat"], cwd=self.dir)
        s = caught.exception.summary
        self.assertEqual([(b.name, b.bytes, dict(b.counts)) for b in s.blocks],
                         [("gone_hr.dat", None, {"wfs": None, "rpoints": None})])
        self.assertEqual(dict(s.totals), {"wfs": None, "rpoints": None})

    def test_strict_with_a_warning_raises_refused(self):
        for name in ("b1.mat", "b10.mat", "b2.mat"):
            shutil.copy(os.path.join(EXAMPLES, "block1.mat"), os.path.join(self.dir, name))
        with open(os.path.join(self.dir, "wann_u.mat"), "w") as f:
            f.write("an earlier result\n")
        with self.assertRaises(wfmerge.Refused) as caught:
            wfmerge.merge("U", ["b1.mat", "b10.mat", "b2.mat"], strict=True, cwd=self.dir)
        e = caught.exception
        self.assertEqual((e.status, e.summary.status), (1, "refused"))
        self.assertEqual([w.kind for w in e.summary.warnings], ["name-order"])
        self.assertEqual(open(os.path.join(self.dir, "wann_u.mat")).read(), "an earlier result\n")

    def test_a_block_named_like_an_option_is_a_block(self):
        shutil.copy(os.path.join(EXAMPLES, "block1.mat"), os.path.join(self.dir, "-q.mat"))
        s = wfmerge.merge("U", ["-q.mat"], cwd=self.dir)
        self.assertEqual(s.blocks[0].name, "-q.mat")


class Program(unittest.TestCase):
    def test_missing_program_is_a_clear_error(self):
        with mock.patch.dict(os.environ, {"WFMERGE": "/nonexistent/wfmerge"}):
            with self.assertRaises(wfmerge.ProgramNotFound) as caught:
                wfmerge.merge("U", ["block1.mat"])
        self.assertIn("/nonexistent/wfmerge", caught.exception.report)
        empty = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, empty)
        env = {k: v for k, v in os.environ.items() if k != "WFMERGE"}
        env["PATH"] = empty
        with mock.patch.dict(os.environ, env, clear=True):
            with self.assertRaises(wfmerge.ProgramNotFound) as caught:
                wfmerge.program()
        self.assertIn("PATH", caught.exception.report)

    def test_the_packaged_program_comes_first(self):
        d = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, d)
        bundled = os.path.join(d, "wfmerge")
        with open(bundled, "w") as f:
            f.write("#!/bin/sh\n")
        os.chmod(bundled, stat.S_IRWXU)
        with mock.patch.object(_api, "_BUNDLED", bundled):
            self.assertEqual(wfmerge.program(), bundled)
        self.assertEqual(wfmerge.program(), os.environ["WFMERGE"])


if __name__ == "__main__":
    unittest.main()
