// Arrays whose size comes from the input: the allocation report names the
// bytes the caller computed.
#include "base/allocate.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "base/fatal.h"
#include "support/record_io.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

using namespace wfmerge;
using wftest::file_exists;
using wftest::list_dir;
using wftest::read_file;
using wftest::report_of;
using wftest::write_file;

constexpr Where kAllocateAt{"test", 110};

TEST(Allocation, ReportsAreExact) {
  EXPECT_EQ(
      "wfmerge: umatrix:153: Error allocating 18446744073709551608 bytes: Cannot allocate "
      "memory\n",
      report_of([] {
        // ~0 is 18446744073709551615, and less 7 it is the 18446744073709551608 of the report: a
        // request so large that it must fail.
        allocate_bytes(~std::uint64_t{0} - 7, Where{"umatrix", 153});
      }));
  // The overflow report carries no place, only the words "runtime error", so no Where is passed.
  EXPECT_EQ(
      "wfmerge: runtime error: Integer overflow when calculating the amount of memory to "
      "allocate\n",
      FatalError::overflow().report());
}

TEST(Allocation, EmptyArrayIsUsable) {
  const auto p = allocate_array<char>(0, kAllocateAt);
  ASSERT_NE(nullptr, p.get());
  // A count of 0 must still give room for one element, or this write would fall outside the block.
  p[0] = 1;
}

}  // namespace
