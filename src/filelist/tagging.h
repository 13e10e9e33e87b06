// The tagging commands of the Tag menu, over the plain files of a list
// (directories and labels are never tagged). Each marks the window for a
// full redraw.
#pragma once

#include <string>

#include "filelist/filelist.h"
#include "ui/command.h"
#include "ui/dialogs.h"

namespace kv {

// The state a toggle gives: an untagged file becomes tagged, a tagged or
// marked one untagged.
constexpr uint8_t toggledTag(uint8_t state) { return state == kUntagged ? kTagged : kUntagged; }
// Toggles a plain file's tag; false (nothing changed) for a directory or a
// label, or an index outside the list.
bool toggleTag(FileList& list, int index);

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
// Tags the plain files whose names match spec (file spec syntax, ':'
// between elements): an empty spec stands for every .BAK file, "*.*" for
// every plain file.
CommandResult tagBySpec(FileList& list, const std::string& spec);
// "Group": asks for the spec in the "Tag Spec" input line, which starts on
// the answer given last time (kept in lastAnswer); Esc ends the command.
CommandResult tagGroup(Dialogs& dialogs, FileList& list, std::string& lastAnswer);

// Tags every plain file whose 11-byte name another plain file of the list
// has too (adjacent or not); the other files keep their states.
CommandResult tagDuplicateNames(FileList& list);

}  // namespace kv
