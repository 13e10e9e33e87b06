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

}  // namespace

void tagRange(FileList& list, int from, int to) { retagEach(list, from, to, kTag); }

CommandResult tagAll(FileList& list) { return retagEach(list, 0, list.count(), kTag); }

CommandResult tagAboveHighlight(FileList& list) { return retagEach(list, 0, list.highlight, kTag); }

CommandResult tagFromHighlight(FileList& list) { return retagEach(list, list.highlight, list.count(), kTag); }

CommandResult invertTags(FileList& list) {
    return retagEach(list, 0, list.count(),
                     [](const FileRecord& r) { return uint8_t(r.tag == kUntagged ? kTagged : kUntagged); });
}

CommandResult keepTagged(FileList& list) {
    list.keepOnlyTagged();
    list.redrawAll = true;
    return CommandResult::done();
}

CommandResult retagMarked(FileList& list) {
    for (int i = 0; i < list.count(); ++i)
        if (list.at(i).tag == kRetagged) list.setTag(i, kTagged);
    list.redrawAll = true;
    return CommandResult::done();
}

CommandResult untagAll(FileList& list) {
    const bool some = list.taggedCount() > 0;
    for (int i = 0; i < list.count(); ++i)
        if (!some || list.at(i).tag != kRetagged) list.setTag(i, kUntagged);
    list.redrawAll = true;
    return CommandResult::done();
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
