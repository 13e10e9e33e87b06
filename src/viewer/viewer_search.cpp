// Search, jump, replace and undo, and the blocks of the viewer.
#include "viewer/viewer.h"

namespace kv {

void Viewer::findCommand(bool, bool) {}
void Viewer::placeHit() {}
void Viewer::dropMark() { hit_ = hitRow_ = -1; }
void Viewer::replaceCommand(bool) {}
void Viewer::undoCommand() {}
bool Viewer::writePatch(uint64_t, const std::string&) { return false; }
void Viewer::jumpCommand() {}
void Viewer::blockCommand(bool) {}
void Viewer::blockMenu() {}
int Viewer::blockOperation(char) { return 0; }
int Viewer::transformBlock(char, uint8_t) { return 0; }
int Viewer::appendBlock() { return 0; }
int Viewer::deleteBlock() { return 0; }
int Viewer::askReplaceChar(uint8_t&) { return 0; }
bool Viewer::confirmChange() { return false; }
int Viewer::searchFile(bool, bool) { return -1; }
std::string Viewer::searchBytes(const std::string& text, bool, int, bool& ignoreCase, const std::function<bool()>&) {
    ignoreCase = false;
    return text;
}

}  // namespace kv
