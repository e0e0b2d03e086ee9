#!/usr/bin/env bash
# conda-build's build step: the plain CMake build into $PREFIX, tests off.
set -euo pipefail
cmake -S "$SRC_DIR" -B build -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX="$PREFIX" -DCMAKE_PREFIX_PATH="$PREFIX" -DBUILD_TESTING=OFF \
  ${CMAKE_ARGS:-}
cmake --build build -j "${CPU_COUNT:-1}"
cmake --install build
