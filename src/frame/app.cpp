#include "frame/app.h"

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
      services(m, settings, critical, start.dosVersion, start.floppyCount) {
    settings.setDefaults();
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

    start.pendingAction = s[kOpenIn];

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
        int16_t pending = int16_t(word(block::kPendingAction));
        start.pendingAction = pending == -1 ? 0 : pending;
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
        if (start.firstRun && !start.startupTarget.empty()) start.pendingAction = kPendingTarget;
        else start.startupTarget.clear();
    }

    if (seams.readAssociations) seams.readAssociations();  // SEAM: DOS gateway

    if (start.restart) {
        start.dosVideoModeIndex = start.videoModeByte - 1;
        if (start.pendingAction == kPendingTree) start.pendingAction = kPendingFiles;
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
        setWord(block::kPendingAction, uint16_t(int16_t(start.pendingAction)));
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
