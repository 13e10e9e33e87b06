#include "filelist/tagging.h"

#include <algorithm>
#include <cstring>

namespace kv {

namespace {

// Applies fn(record) -> new tag state to the plain files from..to-1.
template <typename Fn>
CommandResult retagEach(FileList& list, int from, int to, Fn fn) {
    for (int i = std::max(0, from); i < std::min(to, list.count()); ++i) {
        const FileRecord& r = list.at(i);
        if (r.isPlain()) list.setTag(i, fn(r));
    }
    list.redrawAll = true;
    return CommandResult::done();
}

constexpr auto kTag = [](const FileRecord&) { return uint8_t(kTagged); };

// The "Tag Spec" line of the input line table.
constexpr int kTagSpecPrompt = 6;

}  // namespace

bool toggleTag(FileList& list, int index) {
    if (index < 0 || index >= list.count() || !list.at(index).isPlain()) return false;
    list.setTag(index, toggledTag(list.at(index).tag));
    return true;
}

void tagRange(FileList& list, int from, int to) { retagEach(list, from, to, kTag); }

CommandResult tagAll(FileList& list) { return retagEach(list, 0, list.count(), kTag); }

CommandResult tagAboveHighlight(FileList& list) { return retagEach(list, 0, list.highlight, kTag); }

CommandResult tagFromHighlight(FileList& list) { return retagEach(list, list.highlight, list.count(), kTag); }

CommandResult invertTags(FileList& list) {
    return retagEach(list, 0, list.count(), [](const FileRecord& r) { return toggledTag(r.tag); });
}

CommandResult keepTagged(FileList& list) {
    list.keepOnlyTagged();
    list.redrawAll = true;
    return CommandResult::done();
}

CommandResult retagMarked(FileList& list) {
    return retagEach(list, 0, list.count(),
                     [](const FileRecord& r) { return r.tag == kRetagged ? uint8_t(kTagged) : r.tag; });
}

CommandResult untagAll(FileList& list) {
    const bool some = list.taggedCount() > 0;
    return retagEach(list, 0, list.count(), [some](const FileRecord& r) {
        return uint8_t(some && r.tag == kRetagged ? kRetagged : kUntagged);
    });
}

CommandResult tagBySpec(FileList& list, const std::string& answer) {
    if (answer == "*.*") return tagAll(list);
    std::string text = answer.empty() ? std::string(".BAK") : answer;
    FileSpec spec;
    spec.set(text);
    return retagEach(list, 0, list.count(),
                     [&spec](const FileRecord& r) { return spec.matches(r.name) ? uint8_t(kTagged) : r.tag; });
}

CommandResult tagGroup(Dialogs& dialogs, FileList& list, std::string& lastAnswer) {
    std::string answer = lastAnswer;
    const int key = dialogs.inputLine(answer, 0, kTagSpecPrompt);
    if (key == kKeyEsc) return CommandResult::cancelled();
    lastAnswer = answer;
    return tagBySpec(list, answer);
}

CommandResult tagDuplicateNames(FileList& list) {
    for (int i = 1; i < list.count(); ++i) {
        if (std::memcmp(list.at(i).name, list.at(i - 1).name, 11) != 0) continue;
        for (int k : {i - 1, i})
            if (list.at(k).isPlain()) list.setTag(k, kTagged);
    }
    list.redrawAll = true;
    return CommandResult::done();
}

}  // namespace kv
