#!/usr/bin/env python3
"""A merged file read back as a user's script reads it, with numpy.

    numpy_merge_test.py WFMERGE EXAMPLES_DIR

Merges the example disentanglement blocks with mode U_dis, parses the
blocks and the merged file with numpy.loadtxt-style splitting, and checks
that the merged matrices are exactly the block-diagonal assembly of the
blocks' matrices at every k-point, with the last block's k-points."""
import os
import shutil
import subprocess
import sys
import tempfile

import numpy as np


def read_u_dis(path):
    """(kpoints, matrices): matrices[k] is nbnd x nwann, read column-major."""
    with open(path) as f:
        lines = f.read().split("\n")
    nkpt, nwann, nbnd = (int(v) for v in lines[1].split())
    at = 2
    kpoints, matrices = [], []
    for _ in range(nkpt):
        assert lines[at].strip() == "", "no empty record before a k-point in %s" % path
        kpoints.append(np.array(lines[at + 1].split(), dtype=float))
        at += 2
        count = nbnd * nwann
        if count == 0:
            at += 1  # an empty matrix takes one record
            matrices.append(np.zeros((nbnd, nwann), dtype=complex))
            continue
        values = np.array([l.split() for l in lines[at:at + count]], dtype=float)
        at += count
        matrices.append((values[:, 0] + 1j * values[:, 1]).reshape((nbnd, nwann), order="F"))
    return np.array(kpoints), matrices


def block_diagonal(mats):
    rows = sum(m.shape[0] for m in mats)
    cols = sum(m.shape[1] for m in mats)
    out = np.zeros((rows, cols), dtype=complex)
    r = c = 0
    for m in mats:
        out[r:r + m.shape[0], c:c + m.shape[1]] = m
        r += m.shape[0]
        c += m.shape[1]
    return out


def main():
    program, examples = os.path.abspath(sys.argv[1]), sys.argv[2]
    names = ["block1_dis.mat", "block2_dis.mat"]
    work = tempfile.mkdtemp()
    try:
        for n in names:
            shutil.copy(os.path.join(examples, n), work)
        subprocess.run([program, "-q", "U_dis"] + names, cwd=work, check=True)
        blocks = [read_u_dis(os.path.join(work, n)) for n in names]
        kpoints, merged = read_u_dis(os.path.join(work, "wann_u_dis.mat"))
    finally:
        shutil.rmtree(work)
    assert np.array_equal(kpoints, blocks[-1][0]), "the k-points are not the last block's"
    assert len(merged) == len(kpoints)
    for k, m in enumerate(merged):
        expected = block_diagonal([b[1][k] for b in blocks])
        assert m.shape == expected.shape, "k-point %d: shape %s, expected %s" % (
            k + 1, m.shape, expected.shape)
        assert np.array_equal(m, expected), "k-point %d: the merged matrix differs" % (k + 1)
    print("wann_u_dis.mat is the block-diagonal join of %d blocks at %d k-points, shape %s"
          % (len(blocks), len(merged), merged[0].shape))


if __name__ == "__main__":
    main()
