// kv: the manager. Started by the launcher with the launcher block's address
// (descriptor and offset of the shared memory) as its first two arguments.
#include <string>
#include <vector>

#include "frame/app.h"
#include "frame/startup.h"
#include "platform/dos_machine.h"
#include "platform/host_machine.h"
#include "platform/launcher_shm.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    // No launcher block: end at once, before anything is touched.
    if (kv::isNullLauncherAddress(args)) return 0;

    kvp::LauncherShm shm;
    if (!shm.attachArgs(args[0], args[1])) return 0;

    kvp::HostMachine machine;
    machine.mount(kvp::loadDriveMap());
    machine.attachSharedArea(shm.area());
    kv::App app(machine);
    try {
        app.startup(args);
        app.run();
    } catch (const kv::ProgramExit& e) {
        return e.code;
    }
    return 0;
}
