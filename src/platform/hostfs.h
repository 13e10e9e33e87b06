// Host directories as DOS drives (openHostDrive in drive.h), and the host
// helpers the DOS layer shares with them.
//
// Attributes on host drives: read-only is the absence of the owner's write
// permission. Hidden, system and archive are kept in the extended attribute
// user.DOSATTRIB as text, "0x" and two hexadecimal digits of the DOS
// attribute byte (only the bits 02h, 04h and 20h are taken from it). Without
// that attribute (or where the file system has none) they are derived: a
// leading dot gives hidden, regular files have archive, anything that is
// neither a file nor a directory has system; directories on pseudo file
// systems (proc, sysfs, devtmpfs, cgroup...) have system.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace kvp {

// Which DOS error a host errno stands for. context: 'o' open/stat of a
// file, 'd' a directory lookup, 'm' mkdir, 'r' rename, 'R' read, 'W' write.
// Critical results come back as critical(code) (drive.h).
int dosErrorOfErrno(int err, char context);

// Lexically normalised absolute host path: no ".", "..", or double slashes.
std::string normaliseHost(const std::string& p);

// Opens a host file that KARNOVA is to read or write as a file. Only a
// regular file is opened: a FIFO, a device or a socket in its place is
// refused (-1, errno EACCES) without being opened, so nothing waits for a
// writer or a carrier and no device acts on being opened. The open itself
// never blocks. flags as for open(2); the descriptor is close-on-exec and
// in blocking mode. -1 with errno on failure.
int openRegularFile(const std::string& hostPath, int flags);

// DOS packed date/time of a host time (local time), clamped to the DOS range:
// before 1980 gives 1-1-1980 0:00, after 2107 the last DOS date and time.
void dosTimeOf(time_t t, uint16_t& time, uint16_t& date);
// The host time of a DOS packed date/time (local time).
time_t hostTimeOf(uint16_t time, uint16_t date);

// The file-system type name of a device number, from /proc/self/mountinfo
// ("ext4", "proc", "nfs4", "fuse.sshfs"...); "" when unknown.
std::string fsTypeOfDevice(unsigned long dev);
bool isPseudoFsType(const std::string& type);
bool isRemoteFsType(const std::string& type);
bool isCdromFsType(const std::string& type);

}  // namespace kvp
