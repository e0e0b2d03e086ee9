/*
 * Holds a single function pointer: setting one replaces the previous donor, and null withdraws it.
 */
#include "base/descriptors.h"

namespace wfmerge {

namespace {
DescriptorDonor the_donor = nullptr;
}  // namespace

void set_descriptor_donor(DescriptorDonor donor) {
  the_donor = donor;
}

bool give_up_descriptor() {
  return the_donor != nullptr && the_donor();
}

}  // namespace wfmerge
