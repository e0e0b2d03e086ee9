// A hook for the limit on open descriptors: a module that holds descriptors
// it can do without for a while (the block files, which open again where
// they stopped) offers to give one back, and whoever meets the limit asks.
#pragma once

namespace wfmerge {

// Gives back one descriptor; false when it holds none it can give.
using DescriptorDonor = bool (*)();

// The donor asked by give_up_descriptor; one per process.
void set_descriptor_donor(DescriptorDonor donor);

// Asks the donor for a descriptor; false without a donor, or when it has
// none to give.
bool give_up_descriptor();

}  // namespace wfmerge
