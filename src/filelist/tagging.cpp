#include "filelist/tagging.h"

#include <algorithm>
#include <cstring>
#include <vector>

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
    // Equal names need not stand side by side: a list sorted by the 8-byte
    // name first may order a name's files by another key before their
    // extension. The plain files are grouped by their 11-byte names in an
    // index instead, and every group of two or more is tagged.
    std::vector<int> plain;
    for (int i = 0; i < list.count(); ++i)
        if (list.at(i).isPlain()) plain.push_back(i);
    auto name = [&list](int i) { return list.at(i).name; };
    std::stable_sort(plain.begin(), plain.end(),
                     [&name](int a, int b) { return std::memcmp(name(a), name(b), 11) < 0; });
    for (size_t k = 1; k < plain.size(); ++k) {
        if (std::memcmp(name(plain[k]), name(plain[k - 1]), 11) != 0) continue;
        list.setTag(plain[k - 1], kTagged);
        list.setTag(plain[k], kTagged);
    }
    list.redrawAll = true;
    return CommandResult::done();
}

}  // namespace kv
