#include "frame/app.h"

#include "commands/exit_command.h"
#include "fileops/attrdialog.h"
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

}  // namespace

App::App(kvp::Machine& m)
    : machine(m),
      start(initialValues(m)),
      services(m, settings, critical, start.dosVersion, start.floppyCount),
      screen(m, settings),
      keyboard(m, settings, screen),
      dialogs(screen, keyboard, settings, critical),
      logger(m, settings, critical, tree),
      scanView(screen),
      window(screen, settings, files, start.currentPath),
      loop(m, settings, screen, keyboard, dialogs, files, window, critical, commands, start.currentPath) {
    settings.setDefaults();
    wire();
    registerCommands();
}

// Connects the subsystems through their hooks.
void App::wire() {
    seams.initVideo = [this] { screen.initVideo(); };
    seams.colourDisplay = [this] { return screen.colorDisplay(); };
    seams.applyColorScheme = [this](int n) { screen.applyScheme(n); };
    seams.setupVideoModes = [this] {
        if (!screen.egaPresent()) return;
        screen.buildModeTable();
        screen.readVideoKar(joinPath(config.configDir, "VIDEO.KAR"));
        critical.clear();
        int current = screen.findMode(screen.rows(), screen.columns());
        if (current < 0) current = 0;
        if (!start.restart || start.returnFromBatch) start.dosVideoModeIndex = current;
        int wantedRows = settings[kWantedRows] ? settings[kWantedRows] : screen.rows();
        int wantedCols = settings[kWantedColumns] ? settings[kWantedColumns] : screen.columns();
        int wanted = screen.findMode(wantedRows, wantedCols);
        if (wanted >= 0 && (screen.columns() < 80 || wanted != current)) screen.setVideoMode(wanted);
    };
    seams.restoreVideoMode = [this](int index) {
        if (index >= 0 && index < int(screen.modes().size()) && index != screen.modeIndex()) screen.setVideoMode(index);
    };
    seams.applyEnhancedKeyboard = [this](int flag) { keyboard.setEnhanced(flag); };
    seams.messageBox = [this](const std::string& msg) { dialogs.messageBox("", msg); };
    seams.allocateDirectoryTable = [this](int n) {
        auto box = tree.messageBox;
        tree = DirTree(n);
        tree.messageBox = box;
        logger.scanLimit = tree.capacity();
        return true;
    };
    seams.allocateFileTable = [this](int n) {
        files.capacity = n;
        files.rec.reserve(size_t(n));
        return true;
    };
    services.questionBox = [this](const std::string& title, const std::string& msg, const std::string& letters) {
        return uint16_t(dialogs.question(title, letters + kEscChar, msg));
    };
    services.messageBox = [this](const std::string& msg) { dialogs.messageBox("", msg); };
    connectDialogs(dialogs, tree, logger);
    logger.services = &services;
    logger.view = &scanView;
    screen.onModeChanged = [this] { window.computeLayout(); };

    files.hooks.enumerate = [this](const std::string& path, uint16_t mask,
                                   const std::function<int(const DirEntryBuffer&, int&)>& add) {
        uint16_t cluster = settings[kHighSpeed] ? logger.startClusterForListing(path) : 0;
        // A fast listing abandoned half-way starts again the DOS way: drop
        // what it had added.
        const FileListMark mark = files.mark();
        auto restart = [this, &mark] { files.rollBack(mark); };
        return logger.enumerate(path, mask, cluster, [&add](const uint8_t* entry, int& counter) {
            DirEntryBuffer e;
            std::copy(entry, entry + 32, e.bytes);
            return add(e, counter);
        }, true, nullptr, restart);
    };
    files.hooks.changeTo = [this](const std::string& path) {
        critical.clear();
        if (path.size() >= 2 && path[1] == ':') machine.selectDrive(path[0] - 'A');
        machine.changeDir(path);
        return !critical.pending();
    };
    files.hooks.message = [this](const std::string& msg) { dialogs.messageBox("", msg); };

    window.ident = machine.getEnv("KVIDENT");
    keyboard.clock = [this] { window.drawClock(); };
    window.clusterSize = [this]() -> uint32_t {
        kvp::DiskFree f;
        if (start.currentPath.empty() || machine.freeSpace(start.currentPath[0] - 'A' + 1, f) != 0) return 0;
        return uint32_t(f.sectorsPerCluster) * f.bytesPerSector;
    };
    window.resumeCheck = [this] { return dialogs.resumeCheck(); };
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
        if (dir.size() >= 2 && dir[1] == ':') machine.selectDrive(dir[0] - 'A');
        machine.changeDir(dir);
        critical.clear();
    };
    h.saveCommands = [this] {
        int handle = -1;
        if (machine.create(joinPath(config.configDir, "KARNOVA.CMD"), 0, handle) == 0) {
            uint32_t done = 0;
            machine.write(handle, block, block::kCommandFileSize, done);
            machine.close(handle);
        }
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
    bool found = machine.getAttr(target, attr) == 0 || isRootPath(target);
    if (found && (isRootPath(target) || (attr & kvp::kAttrDirectory))) {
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
    if (seams.messageBox) seams.messageBox(kInsufficientMemory);
    exitProgram();
}

void App::startup(const std::vector<std::string>& args) {
    kvp::Machine& m = machine;
    Settings& s = settings;

    // Equipment word, Ctrl-Break and critical-error handlers, floppies, DOS
    // version. (The host has no DOS Ctrl-Break checking state to save.)
    start = initialValues(m);
    m.setBreakHook([this] { breakPath(); });
    critical.install(m);

    // No launcher block: end at once, touching nothing.
    if (isNullLauncherAddress(args)) throw ProgramExit{0, false};
    block = m.launcherBlock();
    if (!block) throw ProgramExit{0, false};

    start.homeDir = homeDirOf(blockString(block, block::kProgramPath, block::kPathSize));

    s[kEnhancedKeyboard] = (m.keyboardFlags96() & 0x10) ? 16 : 0;
    services.enhancedBase = (m.keyboardFlags96() & 0x10) ? 0x10 : 0x00;
    start.biosKeyCapacity = m.keyBufferCapacity();

    // Configuration.
    config.homeDir = start.homeDir;
    start.noConfig = readConfiguration(m, services, s, critical, config, start.dosVersion) != 0;

    // Command history kept in KARNOVA.CMD.
    if (block[0] == 0 && s[kSaveCommands] != 0) {
        std::string cmd;
        readDosFile(m, joinPath(config.configDir, "KARNOVA.CMD"), cmd, block::kCommandFileSize);
        for (size_t i = 0; i < cmd.size(); ++i) block[i] = uint8_t(cmd[i]);
        critical.clear();
    }

    if (seams.initVideo) seams.initVideo();  // SEAM: video layer
    services.detectAdapter();
    services.detectCdrom();

    // The cells under the cursor and the DOS screen attribute.
    m.getCursor(start.cursorColumn, start.cursorRow);
    m.getCursorShape(start.cursorStart, start.cursorEnd);
    {
        uint16_t* buf = m.videoBuffer();
        int cols = m.columns(), rows = m.biosRows();
        for (int k = 0; k < 3; ++k) {
            int c = start.cursorColumn + k;
            if (buf && c >= 1 && c <= cols && start.cursorRow >= 1 && start.cursorRow <= rows)
                start.savedCells[size_t(k)] = buf[size_t((start.cursorRow - 1) * cols + c - 1)];
        }
        start.dosScreenAttr = uint8_t(start.savedCells[0] >> 8);
    }

    // Get True Names is pointless where the home drive's root is its own
    // true name.
    if (!start.homeDir.empty()) {
        std::string root = start.homeDir.substr(0, 1) + ":\\", t;
        services.trueName(t, root);
        if (t.size() == 3) s[kGetTrueNames] = 0;
        critical.clear();
    }

    if (block[block::kOriginalDir] == 0) {
        std::string cur;
        if (services.currentDirDefault(cur) == 0) setBlockString(block, block::kOriginalDir, block::kPathSize, cur);
        critical.clear();
    }

    start.pendingAction = pendingActionOf(s[kOpenIn]);

    // A restart comes back to the directory of the highlighted file.
    std::string filePath = blockString(block, block::kFilePath, block::kPathSize);
    if (!filePath.empty()) {
        start.currentPath = parentPath(filePath);
        if (start.currentPath.size() >= 2 && start.currentPath[1] == ':') {
            char d = start.currentPath[0];
            if (d >= 'A' && d <= 'Z') m.selectDrive(d - 'A');
        }
        m.changeDir(start.currentPath);
        critical.clear();
        const PendingAction pending = pendingActionOf(int16_t(word(block::kPendingAction)));
        start.pendingAction = pending == PendingAction::None ? PendingAction::Files : pending;
    }

    for (size_t i = 2; i < args.size(); ++i) applyArgument(upperArg(args[i]), s, start);

    s[kHighSpeed] = s[start.dosVersion >= 1000 ? kHighSpeedOs2 : kHighSpeedDos];
    if (s[kViewShrink] != 0) s[kViewShrink] = 2;

    if (s[kLastDrive] <= start.lastFloppy || s[kLastDrive] > 'Z') s[kLastDrive] = 'Z';
    services.enhancedBase = s[kEnhancedKeyboard] != 0 ? 0x10 : 0x00;
    if (seams.applyEnhancedKeyboard) seams.applyEnhancedKeyboard(s[kEnhancedKeyboard]);  // SEAM: keyboard

    for (int i = 0; i < block::kHandOffSize; ++i) block[block::kHandOff + i] = 0x0D;

    start.videoModeByte = block[block::kVideoMode];
    start.restart = start.videoModeByte != 0;
    start.firstRun = start.videoModeByte == 0;

    clampCapacities(s);

    // Store Tree is off on a removable home drive.
    if (!start.homeDir.empty()) {
        char home = start.homeDir[0];
        bool removable = start.dosVersion <= 300 ? home <= start.lastFloppy : services.driveIsRemovable(home) == 1;
        if (removable) s[kStoreTree] = 0;
    }

    if (s[kTagChar] == 0) s[kTagChar] = 4;
    if (s[kRetagChar] == 0) s[kRetagChar] = 9;

    start.screenRowsAtStart = m.biosRows();
    start.screenColsAtStart = m.columns();
    s[kScreenRowsAtStart] = int16_t(start.screenRowsAtStart);
    s[kScreenColsAtStart] = int16_t(start.screenColsAtStart);
    if (start.noConfig) {
        bool colour;
        if (seams.colourDisplay) colour = seams.colourDisplay();
        else colour = (services.videoBios(0x0F00, 0).ax & 0x7F) != 7;
        if (colour && seams.applyColorScheme) seams.applyColorScheme(1);  // SEAM: screen
        s[kWantedRows] = int16_t(start.screenRowsAtStart);
        s[kWantedColumns] = int16_t(start.screenColsAtStart);
    }
    if (start.monoScheme && seams.applyColorScheme) seams.applyColorScheme(6);  // SEAM: screen

    // Buffers: High Speed (optional), key macros, Menu Line, directory table.
    if (s[kHighSpeed] != 0 && allocate(4096)) highSpeedBuffer.assign(4096, 0);
    if (!allocate(size_t(s[kMacroKeysCapacity]) * 2)) fatalMemory();
    macroKeyBuffer.assign(size_t(s[kMacroKeysCapacity]), 0);
    if (!allocate(size_t(s[kMenuLineCapacity]))) fatalMemory();
    menuLineBuffer.assign(size_t(s[kMenuLineCapacity]), 0);
    if (!allocate(size_t(s[kDirsCapacity]) * 16)) fatalMemory();
    if (seams.allocateDirectoryTable && !seams.allocateDirectoryTable(s[kDirsCapacity])) fatalMemory();  // SEAM: tree

    // The current directory; a drive that cannot be read leaves the home
    // directory.
    critical.clear();
    if (services.currentDirDefault(start.currentPath) != 0 || critical.pending()) {
        critical.clear();
        start.currentPath = start.homeDir;
        if (start.currentPath.size() >= 2 && start.currentPath[1] == ':') m.selectDrive(start.currentPath[0] - 'A');
        m.changeDir(start.currentPath);
        critical.clear();
    }

    // Notes (switched off silently when there is no room) and the file table.
    if (allocate(size_t(s[kNotesCapacity]) * 64)) {
        notesBuffer.assign(size_t(s[kNotesCapacity]) * 64, 0);
    } else {
        s[kNotesCapacity] = 0;
        s[kFindDirsCapacity] = 0;
    }
    if (!allocate(size_t(s[kFilesCapacity]) * 22)) fatalMemory();
    if (seams.allocateFileTable && !seams.allocateFileTable(s[kFilesCapacity])) fatalMemory();  // SEAM: file list

    start.historyCount = 0;
    for (int i = 0; i < block::kHistoryEntries; ++i)
        if (block[block::kHistory + i * block::kHistoryEntrySize] != 0) ++start.historyCount;

    if (s[kTabStop] <= 0) s[kTabStop] = 8;
    m.setTypematic(s[kTypematicDelay], s[kTypematicSpeed]);

    // Return from the batch file: it has run, empty it.
    {
        std::string bat = joinPath(config.configDir, "KVRUN.BAT");
        int h = -1;
        if (m.open(bat, kvp::Machine::kRead, h) == 0) {
            int64_t size = 0;
            m.seek(h, 0, 2, size);
            m.close(h);
            if (size > 0 && m.create(bat, 0, h) == 0) {
                m.close(h);
                start.returnFromBatch = true;
            } else if (size > 0) {
                start.returnFromBatch = true;  // it ran even if it could not be emptied
            }
        }
        critical.clear();
        if (start.returnFromBatch) start.firstRun = false;
        if (start.firstRun && !start.startupTarget.empty()) start.pendingAction = PendingAction::Target;
        else start.startupTarget.clear();
    }

    if (seams.readAssociations) seams.readAssociations();  // SEAM: DOS gateway

    if (start.restart) {
        start.dosVideoModeIndex = start.videoModeByte - 1;
        if (start.pendingAction == PendingAction::Tree) start.pendingAction = PendingAction::Files;
    }

    if (seams.setupVideoModes) seams.setupVideoModes();  // SEAM: video mode table and switch

    start.kvValTree = m.getEnv("KVVALTREE");
    start.comspec = m.getEnv("COMSPEC");
}

void App::restoreScreen() {
    if (seams.restoreVideoMode) {
        int mode = start.videoMacroMode >= 0 ? start.videoMacroMode : start.dosVideoModeIndex;
        seams.restoreVideoMode(mode);  // SEAM: screen
    }
    uint16_t* buf = machine.videoBuffer();
    if (buf) {
        size_t n = size_t(machine.columns()) * size_t(machine.biosRows());
        for (size_t i = 0; i < n; ++i) buf[i] = uint16_t((start.dosScreenAttr << 8) | ' ');
    }
    machine.setCursor(1, 1);
    machine.setCursorShape(start.cursorStart, start.cursorEnd);
}

void App::exitProgram() {
    if (seams.saveNotes) seams.saveNotes();  // SEAM: notes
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
    if (seams.closeViewerFile) seams.closeViewerFile();  // SEAM: viewer
    if (seams.saveNotes) seams.saveNotes();              // SEAM: notes
    restoreScreen();
    machine.mouseShow(false);
    machine.flush();
    machine.saveDosState();
    throw ProgramExit{0, true};
}

}  // namespace kv
