// Placeholder bodies: every DOS call fails until the DOS layer is written.
#include "platform/dos_machine.h"

namespace kvp {

struct DosMachine::Impl {};

DosMachine::DosMachine() : impl_(std::make_unique<Impl>()) {}
DosMachine::~DosMachine() = default;
void DosMachine::mount(const std::vector<DriveMapLine>& /*map*/) {}
void DosMachine::mountDrive(int /*drive*/, std::unique_ptr<Drive> /*d*/) {}
Drive* DosMachine::drive(int /*drive*/) { return nullptr; }
void DosMachine::attachSharedArea(uint8_t* /*area*/) {}
uint8_t* DosMachine::launcherBlock() { return nullptr; }
void DosMachine::saveDosState() {}
int DosMachine::resolve(const std::string& /*dosPath*/, int& /*drive*/, std::string& /*path*/) { return kErrInvalidFunction; }
void DosMachine::setCriticalHook(CriticalHook /*hook*/) {}
CountryInfo DosMachine::country() { return {}; }
DateTime DosMachine::now() { return {}; }
std::string DosMachine::getEnv(const std::string& /*name*/) { return {}; }
int DosMachine::currentDrive() { return kErrInvalidFunction; }
int DosMachine::selectDrive(int /*drive*/) { return kErrInvalidFunction; }
int DosMachine::lastDrive() { return kErrInvalidFunction; }
DriveInfo DosMachine::driveInfo(int /*drive*/) { return {}; }
int DosMachine::getCurrentDir(int /*drive1*/, std::string& /*out*/) { return kErrInvalidFunction; }
int DosMachine::changeDir(const std::string& /*dosPath*/) { return kErrInvalidFunction; }
int DosMachine::freeSpace(int /*drive1*/, DiskFree& /*out*/) { return kErrInvalidFunction; }
int DosMachine::trueName(const std::string& /*dosPath*/, std::string& /*out*/) { return kErrInvalidFunction; }
int DosMachine::absRead(int /*drive*/, uint32_t /*sector*/, uint16_t /*count*/, uint8_t* /*buffer*/, int* /*dosError*/) { return kErrInvalidFunction; }
int DosMachine::genericIoctl(int /*drive1*/, int /*minor*/, uint8_t* /*block*/, int* /*error*/) { return kErrInvalidFunction; }
int DosMachine::fcbDelete(int /*drive1*/, uint8_t /*attr*/, const char* /*name11*/) { return kErrInvalidFunction; }
int DosMachine::fcbCreateLabel(int /*drive1*/, const char* /*name11*/) { return kErrInvalidFunction; }
int DosMachine::findFirst(const std::string& /*pattern*/, uint8_t /*attrMask*/, FindData& /*fd*/) { return kErrInvalidFunction; }
int DosMachine::findNext(FindData& /*fd*/) { return kErrInvalidFunction; }
void DosMachine::findClose(FindData& /*fd*/) {}
int DosMachine::makeDir(const std::string& /*dosPath*/) { return kErrInvalidFunction; }
int DosMachine::removeDir(const std::string& /*dosPath*/) { return kErrInvalidFunction; }
int DosMachine::removeFile(const std::string& /*dosPath*/) { return kErrInvalidFunction; }
int DosMachine::rename(const std::string& /*from*/, const std::string& /*to*/) { return kErrInvalidFunction; }
int DosMachine::getAttr(const std::string& /*dosPath*/, uint8_t& /*attr*/) { return kErrInvalidFunction; }
int DosMachine::setAttr(const std::string& /*dosPath*/, uint8_t /*attr*/) { return kErrInvalidFunction; }
std::string DosMachine::hostPath(const std::string& /*dosPath*/) { return {}; }
std::string DosMachine::dosPathOf(const std::string& /*hostPath*/) { return {}; }
int DosMachine::open(const std::string& /*dosPath*/, int /*mode*/, int& /*handle*/) { return kErrInvalidFunction; }
int DosMachine::create(const std::string& /*dosPath*/, uint8_t /*attr*/, int& /*handle*/) { return kErrInvalidFunction; }
int DosMachine::createNew(const std::string& /*dosPath*/, uint8_t /*attr*/, int& /*handle*/) { return kErrInvalidFunction; }
int DosMachine::read(int /*handle*/, void* /*buffer*/, uint32_t /*count*/, uint32_t& /*done*/) { return kErrInvalidFunction; }
int DosMachine::write(int /*handle*/, const void* /*buffer*/, uint32_t /*count*/, uint32_t& /*done*/) { return kErrInvalidFunction; }
int DosMachine::seek(int /*handle*/, int64_t /*offset*/, int /*whence*/, int64_t& /*position*/) { return kErrInvalidFunction; }
int DosMachine::setLength(int /*handle*/, int64_t /*length*/) { return kErrInvalidFunction; }
int DosMachine::getFileTime(int /*handle*/, uint16_t& /*time*/, uint16_t& /*date*/) { return kErrInvalidFunction; }
int DosMachine::setFileTime(int /*handle*/, uint16_t /*time*/, uint16_t /*date*/) { return kErrInvalidFunction; }
int DosMachine::close(int /*handle*/) { return kErrInvalidFunction; }
int DosMachine::runCommand(const Command& /*command*/, int& /*exitCode*/) { return kErrInvalidFunction; }
std::string DosMachine::translateCommand(const Command& /*command*/) { return {}; }
int DosMachine::portWrite(int /*port*/, const uint8_t* /*data*/, size_t /*count*/) { return kErrInvalidFunction; }
int DosMachine::portStatus(int /*port*/) { return kErrInvalidFunction; }
uint32_t DosMachine::freeMemory() { return {}; }
uint32_t DosMachine::extendedKb() { return {}; }
bool DosMachine::stuffKey(uint16_t /*key*/) { return false; }
int DosMachine::report(int /*drive*/, int /*result*/) { return kErrInvalidFunction; }

}  // namespace kvp
