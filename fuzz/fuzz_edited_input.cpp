// Edited reads (k-point and element records) mixed with item-less free
// reads over an arbitrary file, as a unitary-matrix block is read.
#include <cstdint>
#include <vector>

#include "base/fatal.h"
#include "files/input_file.h"
#include "fuzz_support.h"
#include "records/edit_pattern.h"
#include "records/free_format.h"

using namespace wfmerge;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const wffuzz::WorkDir here;
  if (size < 2) return 0;
  const int nbnd = data[0] % 6;      // band count of the pretend block
  const int n = nbnd + data[1] % 4;  // the merged matrix around it
  wffuzz::write_input("block", data + 2, size - 2);
  static const EditPattern kpoint = EditPattern::constant("(f15.10,sp,f15.10,sp,f15.10)");
  static const EditPattern element = EditPattern::constant("(f15.10,sp,f15.10)");
  std::vector<double> umat(static_cast<std::size_t>(2 * n * n) + 1, 0.0);
  double kpt[3];
  ReadList targets;
  try {
    InputFile in("block", Where{"fuzz", 1});
    for (int k = 0; k < 16; ++k) {
      read_free(in, {}, Where{"fuzz", 2});
      targets.clear();
      read_edited(in, kpoint, targets.reals(kpt, 3), Where{"fuzz", 3});
      targets.clear();
      const int corner = n - nbnd;
      targets.strided(umat.data() + 2 * (corner + corner * n), 2 * nbnd, nbnd, 2 * n);
      read_edited(in, element, targets, Where{"fuzz", 4});
    }
  } catch (const FatalError&) {
    // A report is an ordinary end; anything else escapes and is a finding.
  }
  return 0;
}
