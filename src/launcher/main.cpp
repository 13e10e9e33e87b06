// kvt: the launcher that starts KARNOVA and runs what it hands off.
#include <string>
#include <vector>

#include "launcher/launcher.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    kv::Launcher launcher;
    return launcher.main(args);
}
