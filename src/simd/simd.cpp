#include "simd/simd.h"

#include <initializer_list>

namespace wfmerge::simd {

bool available(Width width) {
  switch (width) {
    case Width::Scalar:
      return true;
    case Width::Bytes16:
#if defined(WFMERGE_SIMD_SSE2)
      return true;
#else
      return false;
#endif
    case Width::Bytes32:
#if defined(WFMERGE_SIMD_AVX2)
      return __builtin_cpu_supports("avx2");
#else
      return false;
#endif
  }
  return false;
}

Width widest() {
  // 64-byte vectors, where there are any, were no faster than 32-byte ones
  // in measurements: the bits then pass through mask registers.
  for (Width w : {Width::Bytes32, Width::Bytes16})
    if (available(w)) return w;
  return Width::Scalar;
}

Width chosen() {
  return detail::g_width;
}

void choose(Width width) {
  detail::g_width = available(width) ? width : Width::Scalar;
}

const char* name(Width width) {
  switch (width) {
    case Width::Scalar:
      return "scalar";
    case Width::Bytes16:
      return "16 bytes";
    case Width::Bytes32:
      return "32 bytes";
  }
  return "?";
}

}  // namespace wfmerge::simd
