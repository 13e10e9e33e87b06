// A bounded random sequence of file and directory operations applied to an
// image drive and to a model of the tree: both must end in the same tree
// with the same contents, and fsck.fat must find the image clean after
// every step.
#include <algorithm>
#include <map>
#include <set>

#include "support/fat_images.h"

// 1: the same sequence runs on a host-directory drive as well.
#ifndef KV_FAT_MODEL_WITH_HOST
#define KV_FAT_MODEL_WITH_HOST 1
#endif

using namespace fattest;

namespace {

// The expected tree: directories and files by their drive paths.
struct Model {
    // The root is the empty string and is in the set from the start, so a name without a backslash
    // has a parent that exists.
    std::set<std::string> dirs{""};
    std::map<std::string, std::string> files;

    // "D1\A" gives "D1", and "A" gives "", the root.
    static std::string parent(const std::string& p) {
        size_t bs = p.rfind('\\');
        return bs == std::string::npos ? "" : p.substr(0, bs);
    }
    bool exists(const std::string& p) const { return dirs.count(p) || files.count(p); }
    // A path counts as below itself. The separator test keeps "D10" from passing as a child of
    // "D1". For the root this matches only the root itself, so callers must not ask what lies
    // below "".
    bool below(const std::string& p, const std::string& dir) const {
        return p == dir || (p.size() > dir.size() && p.compare(0, dir.size(), dir) == 0 && p[dir.size()] == '\\');
    }
    bool emptyDir(const std::string& d) const {
        for (auto& x : dirs) if (x != d && below(x, d)) return false;
        for (auto& f : files) if (below(f.first, d)) return false;
        return true;
    }
    // Applies an operation; false when it must fail.
    bool create(const std::string& p, const std::string& data) {
        // Creating over an existing file replaces its contents; a missing parent or a directory of
        // that name makes it fail.
        if (!dirs.count(parent(p)) || dirs.count(p)) return false;
        files[p] = data;
        return true;
    }
    bool append(const std::string& p, const std::string& data) {
        if (!files.count(p)) return false;
        files[p] += data;
        return true;
    }
    bool remove(const std::string& p) { return files.erase(p) == 1; }
    bool mkdir(const std::string& p) {
        if (!dirs.count(parent(p)) || exists(p)) return false;
        dirs.insert(p);
        return true;
    }
    bool rmdir(const std::string& p) {
        if (p.empty() || !dirs.count(p) || !emptyDir(p)) return false;
        dirs.erase(p);
        return true;
    }
    bool rename(const std::string& a, const std::string& b) {
        // An existing target is refused, whether file or directory, and so is a rename onto the
        // same name.
        if (!exists(a) || exists(b) || !dirs.count(parent(b))) return false;
        if (files.count(a)) {
            files[b] = files[a];
            files.erase(a);
            return true;
        }
        // A directory can't move into its own subtree: renaming D1 to D1\E would cut the branch
        // off from the root.
        if (below(b, a)) return false;
        std::set<std::string> nd;
        // Swaps the leading a for b in each path of the subtree, a itself included: with D1
        // renamed to E, "D1\A" becomes "E" + "\A". New containers are built because keys can't be
        // changed in place.
        for (auto& d : dirs) nd.insert(below(d, a) ? b + d.substr(a.size()) : d);
        std::map<std::string, std::string> nf;
        for (auto& f : files) nf[below(f.first, a) ? b + f.first.substr(a.size()) : f.first] = f.second;
        dirs = nd;
        files = nf;
        return true;
    }
};

// Returns 0, the drive's error code, or -1 when the write reports success but took fewer bytes
// than asked.
int appendFile(kvp::Drive& d, const std::string& path, const std::string& data) {
    std::unique_ptr<kvp::DriveFile> f;
    if (int r = d.open(path, 2, f)) return r;
    int64_t pos;
    // Origin 2 is the end of the file, so the write lands behind the existing contents.
    f->seek(0, 2, pos);
    uint32_t done = 0;
    int r = f->write(data.data(), uint32_t(data.size()), done);
    f->close();
    return r ? r : done == data.size() ? 0 : -1;
}

// The tree a drive shows: directories and files with their contents.
void snapshot(kvp::Drive& d, const std::string& dir, Model& out) {
    std::vector<kvp::DirEntry> es;
    ASSERT_EQ(d.list(dir, es), 0) << dir;
    for (auto& e : es) {
        std::string n = e.name;
        // Following "." or ".." would recurse without end, and a volume label is no part of the
        // tree.
        if (n == "." || n == ".." || (e.attr & kvp::kAttrLabel)) continue;
        std::string p = dir.empty() ? n : dir + "\\" + n;
        if (e.attr & kvp::kAttrDirectory) {
            out.dirs.insert(p);
            snapshot(d, p, out);
        } else {
            // The index creates the entry and getFile fills it. Its length is then held against
            // the size in the directory entry, so a stale size shows up even when the data is
            // right.
            ASSERT_EQ(getFile(d, p, out.files[p]), 0) << p;
            EXPECT_EQ(out.files[p].size(), e.size) << p;
        }
    }
}

// The tree as mtools reads it from the image.
void mtoolsSnapshot(const Image& img, Model& out) {
    RunResult ls = run("mdir -/ -b -i " + img.m() + " ::/");
    // A failing mdir is accepted only if it printed nothing, as for an empty tree.
    ASSERT_EQ(ls.status == 0 || ls.output.empty(), true) << ls.output;
    std::istringstream in(ls.output);
    std::string line;
    while (std::getline(in, line)) {
        ASSERT_EQ(line.compare(0, 3, "::/"), 0) << line;
        std::string p = line.substr(3);
        // A trailing slash marks a directory: "::/D1/" becomes the directory "D1", and "::/D1/A"
        // the file "D1\A". mtype still gets the path with slashes.
        bool isDir = !p.empty() && p.back() == '/';
        if (isDir) p.pop_back();
        std::string dosPath = p;
        std::replace(dosPath.begin(), dosPath.end(), '/', '\\');
        if (isDir) out.dirs.insert(dosPath);
        else out.files[dosPath] = mtype(img, p).output;
    }
}

// Names are compared as sets first, so a missing or extra file is listed by name. Contents go
// through EXPECT_TRUE, which keeps kilobytes of data out of the failure message.
void expectSame(const Model& want, const Model& got, const std::string& what) {
    EXPECT_EQ(want.dirs, got.dirs) << what;
    std::set<std::string> a, b;
    for (auto& f : want.files) a.insert(f.first);
    for (auto& f : got.files) b.insert(f.first);
    EXPECT_EQ(a, b) << what;
    for (auto& f : want.files) {
        auto it = got.files.find(f.first);
        if (it != got.files.end()) {
            EXPECT_TRUE(it->second == f.second) << what << ": contents of " << f.first;
        }
    }
}

TEST(FatModel, RandomOperationsKeepTheImageCleanAndEqualToTheModel) {
    TempDir dir;
    Image img = makeImage(dir, Kind::Floppy12);
    auto image = open(img);
    ASSERT_TRUE(image);
#if KV_FAT_MODEL_WITH_HOST
    std::string hostRoot = dir / "host";
    fs::create_directory(hostRoot);
    auto host = kvp::openHostDrive(hostRoot, {});
    ASSERT_TRUE(host);
#endif
    Model model;
    // The fixed seed makes a failing step repeatable. Adding, removing or reordering a draw
    // changes the whole sequence after it.
    Rng rng(20261220);
    const char* names[] = {"A", "B.TXT", "C.DAT", "LONGNAME.EXT", "D1", "E"};
    auto randomDir = [&]() {
        std::vector<std::string> ds(model.dirs.begin(), model.dirs.end());
        // The root can't be removed from the model, so the list has at least one entry.
        return ds[rng.below(ds.size())];
    };
    auto randomPath = [&]() {
        std::string d = randomDir();
        std::string n = names[rng.below(6)];
        return d.empty() ? n : d + "\\" + n;
    };
    auto existing = [&](bool wantDir) {
        std::vector<std::string> v;
        if (wantDir) v.assign(model.dirs.begin(), model.dirs.end());
        else for (auto& f : model.files) v.push_back(f.first);
        // One pick in eight, and any pick from an empty list, is a random path, so operations on
        // missing names or on the wrong kind of entry are tried too.
        return v.empty() || rng.below(8) == 0 ? randomPath() : v[rng.below(v.size())];
    };

    const int steps = 300;
    int succeeded[10] = {};
    for (int step = 0; step < steps; ++step) {
        // Create, rename, delete and mkdir own two numbers of the ten each, append and rmdir one.
        int op = int(rng.below(10));
        std::string what, a, b;
        bool expect = false;
        int result = -1;
#if KV_FAT_MODEL_WITH_HOST
        int hostResult = -1;
// Stores both drives' results from one call text; without the host drive only the image is called.
#define BOTH(call) (result = image->call, hostResult = host->call)
#else
#define BOTH(call) (result = image->call)
#endif
        switch (op) {
        case 0: case 1: {
            a = randomPath();
            // The length can be 0, so empty files, which need no cluster, occur as well.
            std::string data = pattern(rng.below(4000), unsigned(step));
            what = "create " + a;
            expect = model.create(a, data);
#if KV_FAT_MODEL_WITH_HOST
            hostResult = putFile(*host, a, data);
#endif
            result = putFile(*image, a, data);
            break;
        }
        case 2: {
            a = existing(false);
            std::string data = pattern(rng.below(1500), unsigned(step) + 7);
            what = "append " + a;
            expect = model.append(a, data);
#if KV_FAT_MODEL_WITH_HOST
            hostResult = appendFile(*host, a, data);
#endif
            result = appendFile(*image, a, data);
            break;
        }
        case 3: case 4: {
            a = existing(rng.below(3) == 0);
            // existing(true) can return the root, which Model::rename has no check for; randomPath
            // always ends in a name.
            if (a.empty()) a = randomPath();   // not the root
            b = randomPath();
            for (int t = 0; t < 10 && b == a; ++t) b = randomPath();   // not onto itself
            what = "rename " + a + " " + b;
            expect = model.rename(a, b);
            BOTH(rename(a, b));
            break;
        }
        case 5: case 6:
            a = existing(false);
            what = "delete " + a;
            expect = model.remove(a);
            BOTH(removeFile(a));
            break;
        case 7: case 8:
            a = randomPath();
            what = "mkdir " + a;
            expect = model.mkdir(a);
            BOTH(makeDir(a));
            break;
        default:
            // The root can come up here and stays in: the model and the drives must all refuse to
            // remove it.
            a = existing(true);
            what = "rmdir " + a;
            expect = model.rmdir(a);
            BOTH(removeDir(a));
            break;
        }
#undef BOTH
        if (expect) ++succeeded[op];
        std::string at = "step " + std::to_string(step) + ": " + what;
        // The model predicts only success or failure, not the error code. The code is checked by
        // comparing the two drives with each other.
        EXPECT_EQ(result == 0, expect) << at << " -> " << result;
        EXPECT_FALSE(kvp::isCritical(result)) << at;
#if KV_FAT_MODEL_WITH_HOST
        EXPECT_EQ(hostResult == 0, expect) << at << " (host) -> " << hostResult;
        EXPECT_EQ(hostResult, result) << at;
#endif
        RunResult fsck = img.fsck();
        // Stops at the first damaged image, so the message names the operation that did it.
        ASSERT_EQ(fsck.status, 0) << at << "\n" << fsck.output;
        // Walking the whole tree is slow, so it is done after steps 49, 99 and so on; the second
        // test covers the last step if the count stops being a multiple of 50.
        if (step % 50 == 49 || step == steps - 1) {
            Model seen;
            snapshot(*image, "", seen);
            expectSame(model, seen, at + " (drive)");
#if KV_FAT_MODEL_WITH_HOST
            Model hostSeen;
            snapshot(*host, "", hostSeen);
            expectSame(model, hostSeen, at + " (host)");
#endif
        }
    }
    Model viaMtools;
    mtoolsSnapshot(img, viaMtools);
    expectSame(model, viaMtools, "mtools");
    // Every kind of operation did succeed some of the time.
    const char* kinds[] = {"create", "append", "rename", "delete", "mkdir", "rmdir"};
    // Folds the ten operation numbers into the six kinds, in the order of the names above.
    int byKind[6] = {succeeded[0] + succeeded[1], succeeded[2], succeeded[3] + succeeded[4],
                     succeeded[5] + succeeded[6], succeeded[7] + succeeded[8], succeeded[9]};
    for (int k = 0; k < 6; ++k) EXPECT_GT(byKind[k], 0) << kinds[k];
    // The root counts as one of these, so at least five other entries must be left.
    EXPECT_GT(model.files.size() + model.dirs.size(), 5u);   // the sequence did build a tree
}

}  // namespace
