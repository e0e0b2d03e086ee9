#!/usr/bin/env python3
"""Merged files read back as a user's script reads them, with numpy.

    numpy_merge_test.py WFMERGE EXAMPLES_DIR

Merges the example disentanglement blocks with mode U_dis and the example
Hamiltonians with mode hr, parses the blocks and the merged files with
numpy.loadtxt-style splitting, and checks that the merged matrices are
exactly the block-diagonal assembly of the blocks' matrices: at every
k-point, with the last block's k-points, and at every R vector, with the
blocks' R vectors and degeneracies and the first block's header. Then
merges the example shift files with mode wsvec, and checks that the
Hamiltonian interpolated at a few k with the minimal-distance shifts, as
a tight-binding code reads wann_hr.dat and wann_wsvec.dat together, is
the block-diagonal join of the blocks' own, where without the merged
shifts it is not."""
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


def read_hr(path):
    """(header, degeneracies, R vectors, matrices): matrices[r] is nw x nw,
    element (m, n) from the record that holds m and n."""
    with open(path) as f:
        lines = f.read().split("\n")
    header, nw, nrpts = lines[0], int(lines[1]), int(lines[2])
    at, degeneracies = 3, []
    while len(degeneracies) < nrpts:
        degeneracies += [int(v) for v in lines[at].split()]
        at += 1
    if nrpts == 0:
        at += 1  # one empty record
    records = np.array([l.split() for l in lines[at:at + nrpts * nw * nw]], dtype=float)
    assert len(records) == nrpts * nw * nw, "%s: too few element records" % path
    rvecs, matrices = [], []
    for r in range(nrpts):
        group = records[r * nw * nw:(r + 1) * nw * nw]
        assert (group[:, :3] == group[0, :3]).all(), "%s: R changes within a group" % path
        rvecs.append(tuple(int(x) for x in group[0, :3]))
        m = group[:, 3].astype(int) - 1
        n = group[:, 4].astype(int) - 1
        mat = np.zeros((nw, nw), dtype=complex)
        mat[m, n] = group[:, 5] + 1j * group[:, 6]
        matrices.append(mat)
    return header, degeneracies, rvecs, matrices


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


def merge(program, examples, mode, names, output):
    """The blocks and the merged file of one run, each parsed by `read`."""
    work = tempfile.mkdtemp()
    try:
        for n in names:
            shutil.copy(os.path.join(examples, n), work)
        subprocess.run([program, "-q", mode] + names, cwd=work, check=True)
        return [os.path.join(work, n) for n in names], os.path.join(work, output), work
    except BaseException:
        shutil.rmtree(work)
        raise


def check_hr(program, examples):
    names = ["block1_hr.dat", "block2_hr.dat"]
    paths, output, work = merge(program, examples, "hr", names, "wann_hr.dat")
    try:
        blocks = [read_hr(p) for p in paths]
        header, degeneracies, rvecs, merged = read_hr(output)
    finally:
        shutil.rmtree(work)
    assert header == blocks[0][0].rstrip(" "), "the header is not the first block's"
    for b in blocks:
        assert degeneracies == b[1], "the degeneracies differ from a block's"
        assert rvecs == b[2], "the R vectors differ from a block's"
    for r, m in enumerate(merged):
        expected = block_diagonal([b[3][r] for b in blocks])
        assert m.shape == expected.shape, "R vector %d: shape %s, expected %s" % (
            r + 1, m.shape, expected.shape)
        assert np.array_equal(m, expected), "R vector %d: the merged matrix differs" % (r + 1)
    print("wann_hr.dat is the block-diagonal join of %d blocks at %d R vectors, shape %s"
          % (len(blocks), len(merged), merged[0].shape))


def check_u_dis(program, examples):
    names = ["block1_dis.mat", "block2_dis.mat"]
    paths, output, work = merge(program, examples, "U_dis", names, "wann_u_dis.mat")
    try:
        blocks = [read_u_dis(p) for p in paths]
        kpoints, merged = read_u_dis(output)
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


def read_wsvec(path):
    """(header, shifts): shifts[(r, m, n)], from 0, is the array of the
    entry's shifts T, one per row; r counts the R vectors in file order."""
    with open(path) as f:
        lines = f.read().split("\n")
    header, at, shifts = lines[0], 1, {}
    r, previous = -1, None
    while at < len(lines) and lines[at].strip():
        index = [int(v) for v in lines[at].split()]
        ndeg = int(lines[at + 1])
        if index[3] == 1 and index[4] == 1 or previous is None:
            r += 1
        previous = index[:3]
        shifts[(r, index[3] - 1, index[4] - 1)] = np.array(
            [[int(v) for v in l.split()] for l in lines[at + 2:at + 2 + ndeg]])
        at += 2 + ndeg
    return header, shifts


def interpolated(hr, wsvec, k, use_shifts=True):
    """H(k) from the Hamiltonian at its R vectors: each R weighted by its
    degeneracy, and, with the shifts, each element's phase the mean over
    its shifts T of exp(2 pi i k.(R + T))."""
    _, degeneracies, rvecs, matrices = hr
    _, shifts = wsvec
    nw = matrices[0].shape[0]
    h = np.zeros((nw, nw), dtype=complex)
    for r, (rv, d, mat) in enumerate(zip(rvecs, degeneracies, matrices)):
        for m in range(nw):
            for n in range(nw):
                ts = shifts[(r, m, n)] if use_shifts else np.zeros((1, 3))
                phase = np.exp(2j * np.pi * (np.array(rv) + ts) @ k).mean()
                h[m, n] += mat[m, n] * phase / d
    return h


def check_wsvec(program, examples):
    hr_names = ["block1_hr.dat", "block2_hr.dat"]
    names = ["block1_wsvec.dat", "block2_wsvec.dat"]
    paths, output, work = merge(program, examples, "wsvec", names, "wann_wsvec.dat")
    hr_paths, hr_output, hr_work = merge(program, examples, "hr", hr_names, "wann_hr.dat")
    try:
        blocks = [(read_hr(h), read_wsvec(w)) for h, w in zip(hr_paths, paths)]
        merged = (read_hr(hr_output), read_wsvec(output))
    finally:
        shutil.rmtree(work)
        shutil.rmtree(hr_work)
    assert merged[1][0] == blocks[0][1][0].rstrip(" "), "the header is not the first block's"
    nw = merged[0][3][0].shape[0]
    offsets = np.cumsum([0] + [b[0][3][0].shape[0] for b in blocks])
    # Between two blocks every entry has the one shift 0 0 0.
    for (r, m, n), ts in merged[1][1].items():
        if np.searchsorted(offsets, m, "right") != np.searchsorted(offsets, n, "right"):
            assert ts.tolist() == [[0, 0, 0]], "entry %s between blocks has %s" % ((r, m, n), ts)
    assert len(merged[1][1]) == len(merged[0][2]) * nw * nw, "entries missing"
    ks = [np.array(k) for k in ([0, 0, 0], [0.5, 0, 0], [0.25, 0.125, 0], [0.1, 0.3, 0.45])]
    without = 0.0
    for k in ks:
        expected = block_diagonal([interpolated(h, w, k) for h, w in blocks])
        got = interpolated(merged[0], merged[1], k)
        assert np.allclose(got, expected, rtol=0, atol=1e-12), "H(k) differs at k = %s" % k
        without = max(without, np.abs(interpolated(merged[0], merged[1], k, False) - expected).max())
    assert without > 1e-3, "the shifts change nothing: the example shows nothing"
    print("H(k) of wann_hr.dat with wann_wsvec.dat is the blocks' at %d k-points "
          "(without the shifts it differs by up to %.3f)" % (len(ks), without))


def main():
    program, examples = os.path.abspath(sys.argv[1]), sys.argv[2]
    check_u_dis(program, examples)
    check_hr(program, examples)
    check_wsvec(program, examples)


if __name__ == "__main__":
    main()
