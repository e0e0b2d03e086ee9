// Free-format statements of chosen item lists over an arbitrary file.
#include <cstdint>
#include <cstring>

#include "base/fatal.h"
#include "files/input_file.h"
#include "fuzz_support.h"
#include "records/free_format.h"
#include "text/text256.h"

using namespace wfmerge;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const wffuzz::WorkDir here;
  if (size < 2) return 0;
  const std::uint8_t shape = data[0];
  wffuzz::write_input("block", data + 2, size - 2);
  const int count = shape % 5;  // items per statement, 0 = pass over a record
  std::int32_t ints[4] = {};
  double reals[4] = {};
  Text256 long_text[4];
  char short_text[4][2];
  FreeTarget targets[4] = {FreeTarget::integer(ints), FreeTarget::integer(ints)};
  for (int k = 0; k < count; ++k) {
    switch ((data[1] >> (2 * k)) & 3) {
      case 0:
        targets[k] = FreeTarget::integer(&ints[k]);
        break;
      case 1:
        targets[k] = FreeTarget::real(&reals[k]);
        break;
      case 2:
        targets[k] = FreeTarget::text(&long_text[k]);
        break;
      default:
        targets[k] = FreeTarget::text(short_text[k], 2);
        break;
    }
  }
  try {
    InputFile in("block", Where{"fuzz", 1});
    for (int statement = 0; statement < 64; ++statement)
      read_free(in, targets, static_cast<std::size_t>(count), Where{"fuzz", 2});
  } catch (const FatalError&) {
    // A report is an ordinary end; anything else escapes and is a finding.
  }
  return 0;
}
