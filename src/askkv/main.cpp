// ASKKV: asks for one key out of a list and ends with its position.
#include <string>
#include <vector>

#include "askkv/askkv.h"
#include "askkv/terminal.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    kv::askkv::RawTerminal raw;
    return kv::askkv::run(kv::askkv::commandTail(args), kv::askkv::readTerminalKey,
                          kv::askkv::writeTerminal);
}
