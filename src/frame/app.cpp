#include "frame/app.h"

#include <memory>

#include "commands/exit_command.h"
#include "fileops/attrdialog.h"
#include "platform/dos_handle.h"
#include "system/dos_file.h"
#include "tree/scan_box.h"

namespace kv {

namespace {

StartupValues initialValues(kvp::Machine& m) {
    StartupValues v;
    v.equipment = m.equipmentWord();
    v.floppyCount = floppyCountOf(v.equipment);
    v.lastFloppy = char('A' + v.floppyCount - 1);
    v.dosVersion = m.dosVersion();
    return v;
}

constexpr const char* kInsufficientMemory = "\r Insufficient memory";
// The input line "Enter a note for this directory tree:".
constexpr int kTreeNoteLine = 23;
// About the time the scan box takes to grow and to shrink again.
constexpr int kScanBoxDelayMs = 500;

}  // namespace

App::App(kvp::Machine& m)
    : machine(m),
      start(initialValues(m)),
      services(m, settings, critical, start.dosVersion, start.floppyCount),
      screen(m, settings),
      keyboard(m, settings, screen),
      dialogs(screen, keyboard, settings, critical),
      logger(m, settings, critical, tree),
      storedTrees(m, services, settings, critical, tree),
      scanView(screen),
      treeWindow(m, screen, keyboard, dialogs, settings, critical, tree, logger),
      dirOps(m, screen, dialogs, settings, critical, tree, logger, start.currentPath),
      window(screen, settings, files, start.currentPath),
      sorting(screen, keyboard, settings, files, start.currentPath),
      loop(m, settings, screen, keyboard, dialogs, files, window, critical, commands, start.currentPath),
      notesView{m, notes, settings, files, window, screen, dialogs, critical},
      navigation(settings, screen, keyboard, files, window, loop, commands, start.currentPath),
      selectionView{m, settings, files, screen, dialogs, critical, start.currentPath, config.configDir,
                    config.lastFindName},
      compareView{m, screen, dialogs, critical, files, window, start.currentPath, {}},
      print(m, screen, dialogs, settings, critical, config.printerBlock, config.printerFile),
      fileOps{m, settings, files, window, screen, keyboard, dialogs, critical, services, notes, tree,
              start.currentPath, {}, {}, {}, {}, {}},
      viewer(m, settings, screen, keyboard, dialogs, critical) {
    settings.setDefaults();
    wire();
    registerCommands();
}

// Connects the subsystems through their hooks.
void App::wire() {
    services.questionBox = [this](const std::string& title, const std::string& msg, const std::string& letters) {
        return uint16_t(dialogs.question(title, letters + kEscChar, msg));
    };
    services.messageBox = [this](const std::string& msg) { dialogs.messageBox("", msg); };
    connectDialogs(dialogs, tree, logger);
    logger.services = &services;
    logger.view = &scanView;
    // A scan over in less time than the box would take to grow and shrink
    // shows no box: start-up in a tree that scans quickly waits for nothing.
    scanView.delayMs = kScanBoxDelayMs;
    screen.onModeChanged = [this] { window.computeLayout(); };

    files.hooks.enumerate = [this](const std::string& path, uint16_t mask,
                                   const std::function<int(const DirEntryBuffer&, int&)>& add, int& error) {
        uint16_t cluster = settings[kHighSpeed] ? logger.startClusterForListing(path) : 0;
        // A fast listing abandoned half-way starts again the DOS way: drop
        // what it had added. The list's own routine counts the entries it
        // adds (the counter is the disk order), so the logger does not.
        const FileListMark mark = files.mark();
        auto restart = [this, &mark] { files.rollBack(mark); };
        const int n = logger.enumerate(path, mask, cluster, [&add](const uint8_t* entry, int& counter) {
            DirEntryBuffer e;
            std::copy(entry, entry + 32, e.bytes);
            return add(e, counter) < 0 ? EntryAnswer::Stop : EntryAnswer::Taken;
        }, false, nullptr, restart);
        error = logger.listError;
        return n;
    };
    files.hooks.changeTo = [this](const std::string& path) {
        critical.clear();
        changeDrive(path);
        const int r = machine.changeDir(path);
        return critical.pending() ? -1 : r;
    };
    files.hooks.message = [this](const std::string& msg) { dialogs.messageBox("", msg); };
    // Leaving a directory saves its notes; a loaded one brings its own.
    // The table stays until then: a directory that cannot be listed leaves
    // the old one shown, and notes that could not be saved are tried again
    // at the next save.
    files.hooks.saveNotes = [this] { saveNotesShown(notesView); };
    files.hooks.loadNotes = [this] { notesForLoadedList(notesView, start.currentPath); };
    window.noteOf = [this](int index) { return noteOfEntry(notesView, index); };
    // Each change of directory keeps the list it leaves for F8.
    files.hooks.replacing = [this](const std::string& path) { navigation.replacing(path); };
    files.hooks.replaced = [this](const std::string& path) { navigation.replaced(path); };
    compareView.previous = [this] {
        const DirectorySnapshot& last = navigation.snapshot();
        return PreviousDirectory{last.held, last.path, &last.records};
    };
    loop.hooks.typeAheadActive = [this] { return navigation.search.active(); };
    loop.hooks.typeAheadRead = [this] { return navigation.typeAheadPrompt(); };

    window.ident = machine.getEnv("KVIDENT");
    keyboard.clock = [this] { window.drawClock(); };
    window.clusterSize = [this]() -> uint32_t {
        kvp::DiskFree f;
        if (start.currentPath.empty() || machine.freeSpace(start.currentPath[0] - 'A' + 1, f) != 0) return 0;
        return uint32_t(f.sectorsPerCluster) * f.bytesPerSector;
    };
    window.resumeCheck = [this] { return dialogs.resumeCheck(); };
    loop.hooks.takeOverSelection = [this] {
        switch (takeOverSelection(selectionView)) {
        case SelectionTaken::Global: return HandedOver::Global;
        case SelectionTaken::List: return HandedOver::List;
        case SelectionTaken::Nothing: break;
        }
        return HandedOver::Nothing;
    };
    loop.hooks.loadSelectionOnEnter = [this] {
        if (!loadHighlightedSelection(selectionView)) return false;
        window.redrawWindow();
        return true;
    };
    fileOps.invalidateLayout = [this] { logger.invalidateFatCache(); };
    fileOps.chooseDestination = [this](const std::string& question) {
        AskDriveContext ctx;
        ctx.currentPath = start.currentPath;
        ctx.fileOperation = true;
        const DriveChoice c = services.askDrive(question, 1, ctx);
        std::string dir;
        if (c.kind == DriveChoice::Kind::Parent) {
            dir = services.chooserPath;
        } else if (c.kind == DriveChoice::Kind::Drive) {
            std::string sub;
            critical.clear();
            if (machine.getCurrentDir(c.letter - 'A' + 1, sub) != 0) sub.clear();
            critical.clear();
            dir = treeWindow.chooseDestination(std::string(1, c.letter) + ":\\" + sub, start.currentPath);
        }
        changeDrive(start.currentPath);
        return dir;
    };
    fileOps.help = [this](int topic) {
        CommandCall call;
        call.number = topic;
        commands.run(Command::HelpTopic, call);
    };
    // The Block Menu's Print block: a job of its own, with the form.
    viewer.hooks.printBytes = [this](std::span<const uint8_t> bytes) {
        const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return print.printBytes(text, viewer.path());
    };
    // Del in the viewer erases the viewed (highlighted) file as Ctrl+Del
    // does, with its question and its note.
    viewer.hooks.eraseFile = [this](const std::string& path) {
        CommandCall call;
        call.key = kKeyCtrlDel;
        commands.run(Command::Erase, call);
        uint8_t attr = 0;
        return machine.getAttr(path, attr) != 0;
    };
    wireTreeWindow();
    wireDirOps();
    wireSorting();
    wirePrinting();
    wireStoredTrees();
}

// Loading sorts the new list unless level 1 is ascending Disk Order; the
// notes of the directory shown take part in Note Content.
void App::wireSorting() {
    files.hooks.sort = [this] { sorting.sortList(); };
    files.hooks.needsSort = [this] { return !SortOrder::of(settings).keepsDiskOrder(); };
    SortHooks& h = sorting.hooks;
    h.clusterSize = [this](char drive, uint32_t& bytes) {
        critical.clear();
        kvp::DiskFree f;
        const int rc = machine.freeSpace(drive - 'A' + 1, f);
        const bool failed = critical.pending();
        critical.clear();
        if (failed) return -1;
        if (rc != 0) return rc == kvp::kErrInvalidDrive ? 1 : -1;
        bytes = uint32_t(f.sectorsPerCluster) * f.bytesPerSector;
        return 0;
    };
    h.message = [this](const std::string& msg) { dialogs.messageBox("", msg); };
    h.notesPresent = [this] { return !files.multi && !notes.table.empty(); };
    h.noteOf = [this](const FileRecord& r) { return noteTextOf(notes, noteKey(r.name)); };
    h.help = [this](int topic) {
        CommandCall call;
        call.number = topic;
        commands.run(Command::HelpTopic, call);
    };
}

// Printing: the listing's lines are the file window's, the tree's spaces
// are counted as the tree window counts them.
void App::wirePrinting() {
    PrintHooks& h = print.hooks;
    h.listingLine = [this](int index) { return window.buildLine(index, true); };
    h.noteOf = [this](int index) { return noteOfEntry(notesView, index); };
    h.countFiles = [this](const std::string& path, int& count, uint64_t& bytes) {
        if (treeWindow.hooks.countFiles) treeWindow.hooks.countFiles(path, count, bytes);
    };
    h.separator = [this] { return window.separator(); };
    print.configOnFloppy = [this] { return !config.configDir.empty() && config.configDir[0] <= start.lastFloppy; };
    treeWindow.hooks.printTree = [this] {
        print.printer.windowTop = window.layout.H;
        print.printTree(tree, treeWindow);
    };
}

// The stored trees: loaded when a disk is logged, stored after every scan
// and change; the tree note goes through the notes store.
void App::wireStoredTrees() {
    StoredTreeHooks& h = storedTrees.hooks;
    logger.hooks.loadStoredTree = [this](char drive) { return storedTrees.load(drive); };
    logger.hooks.storeTree = [this] { return storedTrees.store(); };
    h.askNote = [this](std::string& text) { return dialogs.inputLine(text, 0, kTreeNoteLine); };
    h.mayAsk = [this] { return !loop.firstRun; };
    h.setNote = [this](const std::string& dir, const std::string& file, const std::string& text) {
        const int r = setNoteInDirectory(machine, notes, settings[kNoteType], dir, noteKeyOf(file), text);
        critical.clear();
        return r;
    };
    h.noteOf = [this](const std::string& dir, const std::string& file, std::string& text) {
        return noteInDirectory(machine, notes, settings[kNoteType], dir, noteKeyOf(file), text);
    };
    h.globalSelection = [this] { return files.multi; };
    treeWindow.hooks.storeTree = [this](bool force) { return storedTrees.store(force); };
    treeWindow.hooks.treeNote = [this] { return storedTrees.note(); };
    treeWindow.hooks.askDrive = [this](const std::string& question) {
        AskDriveContext ctx;
        ctx.currentPath = start.currentPath;
        const DriveChoice c = services.askDrive(question, 1, ctx);
        return c.kind == DriveChoice::Kind::Drive ? c.letter : char(0);
    };
}

void App::wireTreeWindow() {
    TreeHooks& h = treeWindow.hooks;
    h.compileSpec = [](std::string& text) {
        const NameMatcher match = fileSpecMatcher(text);
        return std::function<bool(const RecordName&)>([match](const RecordName& name) { return match(name.data()); });
    };
    treeWindow.typeAhead = &navigation.search;
    h.countFiles = [this](const std::string& path, int& count, uint64_t& bytes) {
        logger.enumerate(path, files.mask, 0, [&](const uint8_t* e, int&) {
            if (e[11] & 0x18) return EntryAnswer::Skipped;
            ++count;
            bytes += uint32_t(e[28] | e[29] << 8 | e[30] << 16 | uint32_t(e[31]) << 24);
            return EntryAnswer::Taken;
        }, true);
        critical.clear();
    };
    h.validateOnEntry = [this](int& highlight) {
        if (files.multi) return false;
        ValidateRequest request;
        request.currentPath = &start.currentPath;
        request.highlight = &highlight;
        for (int i = 0; i < files.count(); ++i) {
            ListedName n;
            std::copy(files.at(i).name, files.at(i).name + 11, n.name.begin());
            n.attr = files.at(i).attr;
            if (files.at(i).isDir()) ++request.directories;
            request.files.push_back(n);
        }
        request.reloadFileList = [this] { window.loadDirectory(start.currentPath); };
        return logger.validateOnEntry(request);
    };
    h.help = [this] { commands.run(Command::HelpTopics); };
    h.settingsSummary = [this] { dialogs.textScreen(settingsSummary(settings, "")); };
    h.saveSettings = [this] { saveSettingsFile(); };
    h.visibility = [this] { changeVisibility(); };
    h.geometryNow = [this] {
        window.computeLayout();
        const FileLayout& l = window.layout;
        return TreeGeometry{l.M, l.descRow, l.pathRow, l.H, l.L};
    };
}

// The tree window of the current path's disk; Enter shows the highlighted
// directory's files, and a change of disk in the window is kept.
CommandResult App::openTree() {
    std::string& path = start.currentPath;
    logger.growToPath(path);
    if (path.empty() || tree.drive() != path[0]) return CommandResult::cancelled();
    treeWindow.geometry = treeWindow.hooks.geometryNow();
    treeWindow.ident = window.ident;
    treeWindow.startVideoMode = start.dosVideoModeIndex;
    const std::string before = path;
    const TreeEnd end = treeWindow.run(path);
    if (end.key == kKeyEnter) path = end.path;
    showFilesAfterMove(before, false);
    return CommandResult::redraw();
}

// The current path moved (from before): DOS follows it and the file window
// shows its files (reload: also when it is the same directory). A
// directory that cannot be listed leaves the window where it was.
void App::showFilesAfterMove(const std::string& before, bool reload) {
    std::string& path = start.currentPath;
    changeDrive(path);
    (void)machine.changeDir(path);
    critical.clear();
    if (path == before && !reload) return;
    if (window.loadDirectory(path) < 0) {
        path = before;
        changeDrive(path);
        (void)machine.changeDir(path);
        critical.clear();
        window.loadDirectory(path);
    }
    files.highlight = files.top = 0;
}

// Change of disk from the file window: F6 asks "Change to what disk?" with
// the drive chooser, Shift+letter names the drive, Alt+\ and Alt+/ (and a
// drive button of the mouse, which has set the path) log the current
// path's disk again. The path becomes that drive's current directory; its
// tree is loaded from the stored tree or scanned.
CommandResult App::changeDisk(uint16_t key) {
    std::string& path = start.currentPath;
    char letter = 0;
    if (key == kKeyAltBackslash || key == kKeyAltSlash || key == kKeyMouseDrive) {
        if (!path.empty()) letter = path[0];
    } else {
        AskDriveContext ctx;
        ctx.currentPath = path;
        if (key != kKeyF6) ctx.startKey = uint16_t(uint8_t(key & 0xFF));
        const DriveChoice c = services.askDrive(TreeWindow::kChangeDiskQuestion, 1, ctx);
        if (c.kind != DriveChoice::Kind::Drive) return CommandResult::cancelled();
        letter = c.letter;
    }
    const std::string before = path;
    if (logger.changeDisk(letter, path) < 0) {
        if (critical.pending()) dialogs.dosErrorBox(false);
        return CommandResult::redraw();
    }
    showFilesAfterMove(before, true);
    return CommandResult::redraw();
}

// Selects the drive a DOS path names.
void App::changeDrive(const std::string& path) {
    if (path.size() >= 2 && path[1] == ':' && path[0] >= 'A' && path[0] <= 'Z') (void)machine.selectDrive(path[0] - 'A');
}

void App::saveSettingsFile() {
    saveSettings(machine, settings, config.configFile, [this](bool show) {
        if (show) {
            int r = screen.rows();
            screen.openPopup("", 70, r - 5, 80, r - 1);
            screen.writeText(71, r - 3, "Saving...", screen.totalsTextColor());
        } else {
            screen.closePopup();
        }
    });
    // A configuration that cannot be written shows no message.
    critical.clear();
}

CommandResult App::runExit() {
    std::string original = blockString(block, block::kOriginalDir, block::kPathSize);
    ExitHooks h;
    h.changeTo = [this](const std::string& dir) {
        changeDrive(dir);
        (void)machine.changeDir(dir);
        critical.clear();
    };
    // The history replaces the old file whole or not at all: a full disk
    // keeps the old history, and a link keeps pointing where it did.
    h.saveCommands = [this] {
        const std::string history(reinterpret_cast<const char*>(block), size_t(block::kCommandFileSize));
        (void)replaceDosFile(machine, joinPath(config.configDir, "KARNOVA.CMD"), history);
        critical.clear();
    };
    h.exitProgram = [this] { exitProgram(); };
    exitCommand(dialogs, settings, start.currentPath, original, h);
    return CommandResult::done();   // the user stays
}

// A start-up target that is a directory becomes the current path; one that
// is a file opens its directory, and the main loop then finds the file.
void App::openStartupTarget() {
    if (start.startupTarget.empty() || start.pendingAction != PendingAction::Target) return;
    std::string target;
    critical.clear();
    if (machine.trueName(start.startupTarget, target) != 0) target = start.startupTarget;
    uint8_t attr = 0;
    const int error = machine.getAttr(target, attr);
    bool found = error == 0 || isRootPath(target);
    // A target no DOS path reaches (deeper than DOS allows, or in a directory
    // that is not there) is opened like a directory all the same: its load
    // says why and opens the nearest directory above it.
    const bool unreachable = !found && error != kvp::kErrFileNotFound && !critical.pending();
    if (unreachable || (found && (isRootPath(target) || (attr & kvp::kAttrDirectory)))) {
        start.currentPath = target;
        start.startupTarget.clear();
        start.pendingAction = PendingAction::Files;
    } else if (found) {
        size_t slash = target.find_last_of('\\');
        start.currentPath = slash <= 2 ? target.substr(0, 3) : target.substr(0, slash);
        start.startupTarget = target.substr(slash + 1);
    } else {
        start.pendingAction = PendingAction::Files;   // nothing of that name: show the files
        start.startupTarget.clear();
    }
    critical.clear();
}

// "Change which files are visible": the spec, then the attributes, then a
// reload of the current directory.
CommandResult App::changeVisibility() {
    std::string spec = settings.fileSpec.empty() ? std::string("*.*") : settings.fileSpec;
    const int key = dialogs.inputLine(spec, 0, 5);
    const CommandResult edited = resultOfKeyCode(key, 0);
    if (edited.isCancelled()) return edited;
    settings[kReverseSpec] = key == kKeyF10 ? 1 : 0;
    AttrDialogState st;
    st.count = 7;
    st.mask = uint16_t(settings[kVisibleAttrMask]);
    uint16_t before = st.mask;
    if (attributeDialog(screen, keyboard, st) == kKeyEnter) settings[kVisibleAttrMask] = int16_t(st.mask | 0xFF80);
    else settings[kVisibleAttrMask] = int16_t(before);
    if (st.redraw) files.redrawAll = true;
    settings.fileSpec = spec;
    window.reloadKeepingTags();
    files.highlight = files.top = 0;
    return CommandResult::done();
}

void App::run() {
    keyboard.allocateMacroBuffer(settings[kMacroKeysCapacity]);
    keyboard.init();
    if (!start.fileSpecArg.empty()) settings.fileSpec = start.fileSpecArg;
    openStartupTarget();
    loop.firstRun = start.firstRun;
    loop.pendingAction = start.pendingAction;
    loop.startTarget = start.startupTarget;
    loop.dosScreenAttr = start.dosScreenAttr;
    loop.highlightPath = blockString(block, block::kFilePath, block::kPathSize);
    loop.beforeLoop();
    // The launcher fields of the hand-off are read; clear them for the next one.
    for (int i = block::kProgramPath; i < block::kOriginalDir; ++i) block[i] = 0;
    start.pendingAction = PendingAction::None;
    for (;;) {
        loop.pass();
        start.pendingAction = loop.pendingAction;
    }
}

bool App::allocate(size_t bytes) {
    if (memoryUsed_ + bytes > machine.freeMemory()) return false;
    memoryUsed_ += bytes;
    return true;
}

void App::fatalMemory() {
    dialogs.messageBox("", kInsufficientMemory);
    exitProgram();
}

// ---- start-up ------------------------------------------------------------------

void App::startup(const std::vector<std::string>& args) {
    installHandlers();
    if (!attachLauncherBlock(args)) throw ProgramExit{0, false};
    readKeyboardDefaults();
    readConfigurationFile();
    loadCommandHistory();
    initVideo();
    saveCellsUnderCursor();
    checkTrueNames();
    rememberOriginalDirectory();
    takeRestartState();
    applyArguments(args);
    settleSystemSettings();
    prepareHandOff();
    readRunKind();
    clampCapacities(settings);
    storeTreeOnlyOnFixedHome();
    defaultMarks();
    rememberScreenAtStart();
    allocateBuffers();
    readCurrentDirectory();
    allocateTables();
    countHistory();
    applyKeyRate();
    emptyReturnedBatchFile();
    readAssociations();
    restartVideoIndex();
    setUpVideoModes();
    readEnvironment();
}

// Equipment word, Ctrl-Break and critical-error handlers, floppies, DOS
// version. (The host has no DOS Ctrl-Break checking state to save.)
void App::installHandlers() {
    start = initialValues(machine);
    machine.setBreakHook([this] { breakPath(); });
    critical.install(machine);
}

// No launcher block: end at once, touching nothing.
bool App::attachLauncherBlock(const std::vector<std::string>& args) {
    if (isNullLauncherAddress(args)) return false;
    block = machine.launcherBlock();
    if (!block) return false;
    start.homeDir = homeDirOf(blockString(block, block::kProgramPath, block::kPathSize));
    return true;
}

// The Enhanced Keyboard default and the BIOS keyboard buffer's capacity.
void App::readKeyboardDefaults() {
    const bool enhanced = machine.keyboardFlags96() & 0x10;
    settings[kEnhancedKeyboard] = enhanced ? 16 : 0;
    services.enhancedBase = enhanced ? 0x10 : 0x00;
    start.biosKeyCapacity = machine.keyBufferCapacity();
}

void App::readConfigurationFile() {
    config.homeDir = start.homeDir;
    start.noConfig = readConfiguration(machine, services, settings, critical, config, start.dosVersion) != 0;
    storedTrees.configDir = config.configDir;
    storedTrees.homeDir = config.homeDir;
}

// The command history kept in KARNOVA.CMD, when the block holds none.
void App::loadCommandHistory() {
    if (block[0] != 0 || settings[kSaveCommands] == 0) return;
    std::string cmd;
    readDosFile(machine, joinPath(config.configDir, "KARNOVA.CMD"), cmd, block::kCommandFileSize);
    for (size_t i = 0; i < cmd.size(); ++i) block[i] = uint8_t(cmd[i]);
    critical.clear();
}

void App::initVideo() {
    screen.initVideo();
    services.detectAdapter();
    services.detectCdrom();
}

// The cells under the cursor, the cursor shape and the DOS screen attribute.
void App::saveCellsUnderCursor() {
    machine.getCursor(start.cursorColumn, start.cursorRow);
    machine.getCursorShape(start.cursorStart, start.cursorEnd);
    const uint16_t* buf = machine.videoBuffer();
    const int cols = machine.columns(), rows = machine.biosRows();
    for (int k = 0; k < 3; ++k) {
        int c = start.cursorColumn + k;
        if (buf && c >= 1 && c <= cols && start.cursorRow >= 1 && start.cursorRow <= rows)
            start.savedCells[size_t(k)] = buf[size_t((start.cursorRow - 1) * cols + c - 1)];
    }
    start.dosScreenAttr = uint8_t(start.savedCells[0] >> 8);
}

// Get True Names is pointless where the home drive's root is its own true
// name.
void App::checkTrueNames() {
    if (start.homeDir.empty()) return;
    std::string root = start.homeDir.substr(0, 1) + ":\\", t;
    services.trueName(t, root);
    if (t.size() == 3) settings[kGetTrueNames] = 0;
    critical.clear();
}

void App::rememberOriginalDirectory() {
    if (block[block::kOriginalDir] != 0) return;
    std::string cur;
    if (services.currentDirDefault(cur) == 0) setBlockString(block, block::kOriginalDir, block::kPathSize, cur);
    critical.clear();
}

// The pending action of the Open in setting; a restart comes back to the
// directory of the highlighted file with the action it left.
void App::takeRestartState() {
    start.pendingAction = pendingActionOf(settings[kOpenIn]);
    const std::string filePath = blockString(block, block::kFilePath, block::kPathSize);
    if (filePath.empty()) return;
    start.currentPath = parentPath(filePath);
    changeDrive(start.currentPath);
    (void)machine.changeDir(start.currentPath);
    critical.clear();
    const PendingAction pending = pendingActionOf(int16_t(word(block::kPendingAction)));
    start.pendingAction = pending == PendingAction::None ? PendingAction::Files : pending;
}

void App::applyArguments(const std::vector<std::string>& args) {
    for (size_t i = 2; i < args.size(); ++i) applyArgument(upperArg(args[i]), settings, start);
}

// High Speed for the running system, View Shrink, Last Drive and the
// Enhanced Keyboard value.
void App::settleSystemSettings() {
    Settings& s = settings;
    s[kHighSpeed] = s[start.dosVersion >= 1000 ? kHighSpeedOs2 : kHighSpeedDos];
    if (s[kViewShrink] != 0) s[kViewShrink] = 2;
    if (s[kLastDrive] <= start.lastFloppy || s[kLastDrive] > 'Z') s[kLastDrive] = 'Z';
    services.enhancedBase = s[kEnhancedKeyboard] != 0 ? 0x10 : 0x00;
    keyboard.setEnhanced(s[kEnhancedKeyboard]);
}

// An exit that hands off no command tells the launcher to end.
void App::prepareHandOff() {
    for (int i = 0; i < block::kHandOffSize; ++i) block[block::kHandOff + i] = 0x0D;
}

// The video-mode byte: 0 on a first run, the DOS mode index + 1 after a
// hand-off.
void App::readRunKind() {
    start.videoModeByte = block[block::kVideoMode];
    start.restart = start.videoModeByte != 0;
    start.firstRun = start.videoModeByte == 0;
}

void App::storeTreeOnlyOnFixedHome() {
    if (start.homeDir.empty()) return;
    const char home = start.homeDir[0];
    const bool removable = start.dosVersion <= 300 ? home <= start.lastFloppy : services.driveIsRemovable(home) == 1;
    if (removable) settings[kStoreTree] = 0;
}

void App::defaultMarks() {
    if (settings[kTagChar] == 0) settings[kTagChar] = 4;
    if (settings[kRetagChar] == 0) settings[kRetagChar] = 9;
}

// The screen's size at start; without a configuration file the colour
// scheme and the wanted size come from the screen. /M asks for monochrome.
void App::rememberScreenAtStart() {
    Settings& s = settings;
    start.screenRowsAtStart = machine.biosRows();
    start.screenColsAtStart = machine.columns();
    s[kScreenRowsAtStart] = int16_t(start.screenRowsAtStart);
    s[kScreenColsAtStart] = int16_t(start.screenColsAtStart);
    if (start.noConfig) {
        if (screen.colorDisplay()) screen.applyScheme(1);
        s[kWantedRows] = int16_t(start.screenRowsAtStart);
        s[kWantedColumns] = int16_t(start.screenColsAtStart);
    }
    if (start.monoScheme) screen.applyScheme(6);
}

// High Speed (optional), key macros, Menu Line, the directory table.
void App::allocateBuffers() {
    Settings& s = settings;
    if (s[kHighSpeed] != 0 && allocate(4096)) highSpeedBuffer.assign(4096, 0);
    if (!allocate(size_t(s[kMacroKeysCapacity]) * 2)) fatalMemory();
    macroKeyBuffer.assign(size_t(s[kMacroKeysCapacity]), 0);
    if (!allocate(size_t(s[kMenuLineCapacity]))) fatalMemory();
    menuLineBuffer.assign(size_t(s[kMenuLineCapacity]), 0);
    // The directory table grows as it fills, up to its capacity.
    auto box = tree.messageBox;
    tree = DirTree(s.capacity.dirs);
    tree.messageBox = box;
}

// The current directory; a drive that cannot be read leaves the home
// directory.
void App::readCurrentDirectory() {
    critical.clear();
    if (services.currentDirDefault(start.currentPath) == 0 && !critical.pending()) return;
    critical.clear();
    start.currentPath = start.homeDir;
    changeDrive(start.currentPath);
    (void)machine.changeDir(start.currentPath);
    critical.clear();
}

// The notes table and the file table grow as they fill, up to their
// capacities: nothing of them is taken at start-up.
void App::allocateTables() {
    notes.capacity = size_t(settings.capacity.notes);
    files.capacity = settings.capacity.files;
}

void App::countHistory() {
    start.historyCount = 0;
    for (int i = 0; i < block::kHistoryEntries; ++i)
        if (block[block::kHistory + i * block::kHistoryEntrySize] != 0) ++start.historyCount;
}

// The tab width and the keyboard's typematic rate.
void App::applyKeyRate() {
    if (settings[kTabStop] <= 0) settings[kTabStop] = 8;
    machine.setTypematic(settings[kTypematicDelay], settings[kTypematicSpeed]);
}

// Return from the batch file: it has run, empty it. Only a first run opens
// a start-up target.
void App::emptyReturnedBatchFile() {
    const std::string bat = joinPath(config.configDir, "KVRUN.BAT");
    kvp::DosHandle file(machine);
    if (file.open(bat, kvp::Machine::kRead) == 0) {
        int64_t size = 0;
        (void)file.seek(0, 2, size);
        if (size > 0 && file.create(bat) == 0) (void)file.close();
        start.returnFromBatch = size > 0;   // it ran even if it could not be emptied
    }
    critical.clear();
    if (start.returnFromBatch) start.firstRun = false;
    if (start.firstRun && !start.startupTarget.empty()) start.pendingAction = PendingAction::Target;
    else start.startupTarget.clear();
}

void App::readAssociations() { commands.run(Command::ReadAssociations); }

// After a hand-off the saved DOS video mode stays, and the tree is not
// opened again.
void App::restartVideoIndex() {
    if (!start.restart) return;
    start.dosVideoModeIndex = start.videoModeByte - 1;
    if (start.pendingAction == PendingAction::Tree) start.pendingAction = PendingAction::Files;
}

// The video mode table (EGA/VGA and VIDEO.KAR) and the switch to the wanted
// mode; a first run and a return from the batch file take the current mode
// as the DOS one.
void App::setUpVideoModes() {
    if (!screen.egaPresent()) return;
    screen.buildModeTable();
    screen.readVideoKar(joinPath(config.configDir, "VIDEO.KAR"));
    critical.clear();
    int current = screen.findMode(screen.rows(), screen.columns());
    if (current < 0) current = 0;
    if (!start.restart || start.returnFromBatch) start.dosVideoModeIndex = current;
    const int wantedRows = settings[kWantedRows] ? settings[kWantedRows] : screen.rows();
    const int wantedCols = settings[kWantedColumns] ? settings[kWantedColumns] : screen.columns();
    const int wanted = screen.findMode(wantedRows, wantedCols);
    if (wanted >= 0 && (screen.columns() < 80 || wanted != current)) screen.setVideoMode(wanted);
}

void App::readEnvironment() {
    start.kvValTree = machine.getEnv("KVVALTREE");
    start.comspec = machine.getEnv("COMSPEC");
}

// ---- ending ----------------------------------------------------------------------

void App::restoreVideoMode(int index) {
    if (index >= 0 && index < int(screen.modes().size()) && index != screen.modeIndex()) screen.setVideoMode(index);
}

void App::restoreScreen() {
    restoreVideoMode(start.videoMacroMode >= 0 ? start.videoMacroMode : start.dosVideoModeIndex);
    uint16_t* buf = machine.videoBuffer();
    if (buf) {
        size_t n = size_t(machine.columns()) * size_t(machine.biosRows());
        for (size_t i = 0; i < n; ++i) buf[i] = uint16_t((start.dosScreenAttr << 8) | ' ');
    }
    machine.setCursor(1, 1);
    machine.setCursorShape(start.cursorStart, start.cursorEnd);
}

void App::exitProgram() {
    commands.run(Command::SaveNotes);
    restoreScreen();
    if (block) {
        kvp::MouseInfo mouse = machine.mouseState();
        setWord(block::kMousePosition, uint16_t((mouse.row << 8) | (mouse.column & 0xFF)));
        // Once the main loop runs it holds the live action (the start-up
        // menu stays pending while a program started from it runs).
        const PendingAction pending = loop.pendingAction != PendingAction::None ? loop.pendingAction : start.pendingAction;
        setWord(block::kPendingAction, uint16_t(int16_t(pending)));
        setWord(block::kScreenWord, uint16_t(((machine.biosRows() - 1) << 8) + 39));
    }
    if (start.shellHandOff) services.writeText(47, 1, "Type  exit  to return to KARNOVA", 32, start.dosScreenAttr);
    machine.mouseShow(false);
    machine.flush();
    machine.saveDosState();
    throw ProgramExit{0, false};
}

void App::breakPath() {
    commands.run(Command::CloseViewerFile);
    CommandCall quiet;
    quiet.number = kQuietNotesSave;
    commands.run(Command::SaveNotes, quiet);
    restoreScreen();
    machine.mouseShow(false);
    machine.flush();
    machine.saveDosState();
    throw ProgramExit{0, true};
}

}  // namespace kv
