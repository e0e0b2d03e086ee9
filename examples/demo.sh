#!/usr/bin/env bash
# Merges the example blocks in build/demo/ (or DIR; made afresh each time)
# and shows the results; the blocks and merged files stay there to be looked
# at, and the README's examples run there as they stand.
#   bash examples/demo.sh PROGRAM [DIR]
set -euo pipefail
bin=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
work=${2:-$here/../build/demo}
rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)
cp "$here"/block1.mat "$here"/block2.mat "$here"/block1.xyz "$here"/block2.xyz \
  "$here"/block1_dis.mat "$here"/block2_dis.mat "$here"/block1_hr.dat "$here"/block2_hr.dat \
  "$here"/block1_wsvec.dat "$here"/block2_wsvec.dat "$here"/Snakefile "$work"/
cp -r "$here"/set "$work"/
cd "$work"
echo "\$ wfmerge U block1.mat block2.mat"
"$bin" U block1.mat block2.mat
echo "\$ head -12 wann_u.mat"
head -12 wann_u.mat
echo
echo "\$ wfmerge centres block1.xyz block2.xyz"
"$bin" centres block1.xyz block2.xyz
echo "\$ cat wann_centres.xyz"
cat wann_centres.xyz
echo
echo "\$ wfmerge U_dis block1_dis.mat block2_dis.mat"
"$bin" U_dis block1_dis.mat block2_dis.mat
echo "\$ head -12 wann_u_dis.mat"
head -12 wann_u_dis.mat
echo
echo "\$ wfmerge hr block1_hr.dat block2_hr.dat"
"$bin" hr block1_hr.dat block2_hr.dat
echo "\$ head -12 wann_hr.dat"
head -12 wann_hr.dat
echo
echo "\$ wfmerge wsvec block1_wsvec.dat block2_wsvec.dat"
"$bin" wsvec block1_wsvec.dat block2_wsvec.dat
echo "\$ head -12 wann_wsvec.dat"
head -12 wann_wsvec.dat
echo
echo "\$ cd set && wfmerge all occ_1 occ_2"
(cd set && "$bin" all occ_1 occ_2)
echo "\$ ls set"
ls set
echo
echo "The blocks, the merged files and a Snakefile that merges the blocks again are in"
echo "$work; the program is $bin."
