// The tagging commands of the Tag menu, over the plain files of a list
// (directories and labels are never tagged). Each marks the window for a
// full redraw.
#pragma once

#include "filelist/filelist.h"
#include "ui/command.h"

namespace kv {

// Tags the plain files from..to-1.
void tagRange(FileList& list, int from, int to);

CommandResult tagAll(FileList& list);
CommandResult tagAboveHighlight(FileList& list);
CommandResult tagFromHighlight(FileList& list);   // the highlighted file and every one below
// Tagged files become untagged and every other plain file tagged.
CommandResult invertTags(FileList& list);
CommandResult keepTagged(FileList& list);
// Files with the retag mark become tagged.
CommandResult retagMarked(FileList& list);
// Retag marks survive the first Untag, not a second one.
CommandResult untagAll(FileList& list);
// In a list sorted by name: tags every file whose name equals that of the
// file before it, and that file too.
CommandResult tagDuplicateNames(FileList& list);

}  // namespace kv
