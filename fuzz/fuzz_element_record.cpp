// Property target for element records passed through without conversion:
// any record the check lets through as standing in the writer's layout must
// be exactly what reading and writing it again gives. Any difference traps.
#include <cstdint>
#include <string>

#include "umatrix/element_record.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const bool plus = (data[0] & 1) != 0;
  const std::string record(reinterpret_cast<const char*>(data + 1), size - 1);
  if (!wfmerge::umatrix::element_in_writer_layout(record, plus)) return 0;
  char out[30];
  if (!wfmerge::umatrix::rewrite_element(record, plus, out)) __builtin_trap();
  if (record.compare(0, 30, out, 30) != 0) __builtin_trap();
  return 0;
}
