# Sourced by the completion tests (bash's, zsh's, fish's): a scratch
# directory of the sample files that every offer is checked against, made
# the current one and removed at exit.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
touch a.mat b.mat c.xyz h.dat s_wsvec.dat notes.txt 'with blank.mat' wann_u.mat wann_centres.xyz \
  wann_hr.dat wann_wsvec.dat
mkdir blocks
