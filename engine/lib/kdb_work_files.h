#pragma once
// Work files: what an operation writes under a name of its own before the
// result takes its real name (a table being created).  The name carries
// the process that owns it, so that the work files of a process that died
// can be told from those of one still at work and removed.
//
// A work file's name is <what it becomes>.~<owner>.new, the owner being the
// process ID and its start time ("<pid>x<start>": an ID alone may already
// belong to another process).

#include <string>

namespace kdb {

// This process as the owner of work files.
const std::string& WorkOwnerTag();
// The work name of a file that will become `finalName` (any path form).
std::string WorkFileName(const std::string& finalName);
// True when `tag` names a process that is still running.
bool WorkOwnerAlive(const std::string& tag);
// Removes from a native folder the work files whose owner is gone; those
// of living processes stay.  Errors are ignored: a file that cannot go now
// goes at a later start.
void RemoveDeadWorkFiles(const std::string& nativeFolder);

}  // namespace kdb
