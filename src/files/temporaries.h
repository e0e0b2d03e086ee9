// The temporary names that a merged file has before it is put in place, and
// what a killed run leaves under them.
//
// A merged file is renamed into place from a name of its own beside its
// target ("merged.dat.wfmerge-Ab3xYz"). A run killed by a signal that
// cannot be caught (SIGKILL: the OOM killer, a batch system's time limit)
// leaves the file under that name. Every run holds a lock (flock) on its
// temporary file from before it has a name until it has been renamed, so
// a later run in the same directory can tell a leftover, which no process
// holds, from the file of a run still going, and removes the leftovers of
// its own target's name.
#pragma once

#include <sys/stat.h>

#include <span>
#include <string>

namespace wfmerge {

// The part before the random letters of the temporary names for a file
// beside `base`: the base with ".wfmerge-", or where the names would pass
// the longest name a file system has (NAME_MAX), and for an empty base,
// ".wfmerge-" alone. A file system with a shorter limit refuses the long
// names (ENAMETOOLONG): the short ones are then used.
std::string temporary_prefix(const std::string& base);

// A fresh temporary name: `prefix` (from temporary_prefix()) and six random
// letters or digits.
std::string temporary_name(const std::string& prefix);

// Takes the lock that marks `fd` as the temporary file of a live run.
void lock_temporary(int fd);

// The files this run reads (its blocks), by name: remove_leftovers() never
// takes one of them for a leftover, whatever it is called.
void note_inputs(std::span<const std::string> names);
// Whether the file `st` is one of them.
bool is_input(const struct stat& st);

// Removes, from the directory open as `dir` (at `dir_path`), every
// temporary file that a killed run left for the same target: named
// `prefix` (temporary_prefix() of the target's name) and six letters or
// digits, a regular file of this user with one link, locked by no process,
// and none of the files this run reads. An empty one is kept while it is
// new (a run may be about to lock it). Where the target's name is too long
// for its own prefix, the short names are left alone: they could be anyone's.
// Nothing that cannot be removed is an error.
void remove_leftovers(int dir, const std::string& dir_path, const std::string& prefix);

}  // namespace wfmerge
