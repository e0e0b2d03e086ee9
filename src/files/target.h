// The file an output name leads to: links followed by the system's own
// resolution of the name, the console's own stream, targets written in
// place, and directories that do not let a file be replaced.
#pragma once

#include <sys/stat.h>

#include <cerrno>
#include <span>
#include <string>
#include <string_view>

#include "base/descriptors.h"
#include "base/fatal.h"

namespace wfmerge {

// An open that met the limit on descriptors takes one from the donor (the
// block files, which open again where they stopped when they next read):
// the output is never refused for descriptors that blocks hold.
template <class Open>
int with_descriptor(Open open) {
  for (;;) {
    const int fd = open();
    if (fd >= 0 || (errno != EMFILE && errno != ENFILE) || !give_up_descriptor()) return fd;
  }
}

// The directory part of `path` ("." for none) and the name in it.
std::string directory_of(const std::string& path);
std::string base_of(const std::string& path);

// `name` with its chain of symbolic links followed to the file that is
// written: an existing file that is no link, or the missing file a dangling
// link names. Returns false with errno ELOOP for a loop or an overlong chain.
bool follow_links(const std::string& name, std::string& target);

bool is_link(const std::string& name);

// `name` resolved by the system, links and all, into `st` and the path of
// the regular file it leads to (`path` empty for anything else). Returns
// false with errno set when the system refuses the walk or finds nothing
// (ENOENT for a missing file, a dangling link's target included).
bool resolve(const std::string& name, struct stat& st, std::string& path);

// The console descriptor (standard output, then standard error) that has
// the file `st` open, where that is a file, a pipe, a socket or a
// terminal; -1 for none.
int console_descriptor(const struct stat& st);

// Refuses (a FatalError at `where`) an output file `name` that exists and
// could be written but not replaced: a file of another user in a sticky
// directory (such as /tmp), where only the file's owner, the directory's
// owner or a privileged user may rename over it. Merges ask this before
// they read their blocks a second time.
void check_replaceable(std::string_view name, Where where);

// Why the merged records would go straight into `name`, where nothing
// written can be taken back: a link to what standard output or standard
// error has open (a file, a pipe or a terminal: the console's own stream),
// or a target that is no regular file (a FIFO, a device, a socket, a
// terminal). Empty for a file that is made anew and put in place. Such a
// target is written only once every block has been read.
std::string written_in_place(const std::string& name);

// Why a file could not be written as `name` by an OutputFile, as far as
// that can be told without making anything: a directory in its place, a
// file the user may not write, a directory that is missing or in which no
// file can be made. Empty where nothing stands in the way. For a file
// written beside the merged one, checked before any block is read.
std::string why_not_writable(std::string_view name);

// Whether two output names lead to the same file: the same existing file,
// links followed, or the same name in the same directory for a file that
// does not exist yet.
bool same_output(const std::string& a, const std::string& b);

// Whether `name` leads to anything (links followed).
bool leads_somewhere(const std::string& name);
// Whether `name` leads to a directory (links followed).
bool is_directory(const std::string& name);
// Whether `name` leads to something that is not a directory.
bool is_other_than_directory(const std::string& name);
// Whether `name` leads to the very file that descriptor `fd` has open.
bool leads_to_descriptor(const std::string& name, int fd);

// The first `count` bytes of the regular file that `name` leads to (all of
// a shorter one); empty for anything else, or a file that cannot be read.
std::string leading_bytes(const std::string& name, std::size_t count);

// The first of `inputs` (counted from 1) that is the file an output named
// `output` would write, by the same rule as same_output(); 0 for none.
// Links and spellings of a path do not hide a file: existing files are
// compared by device and inode, missing ones by directory and name.
std::size_t input_named_as(const std::string& output, std::span<const std::string> inputs);

}  // namespace wfmerge
