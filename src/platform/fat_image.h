// FAT disk images as drives: the byte-level access to the image file, kept
// behind a small interface so that tests can put host faults (EIO) between
// the FAT code and the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/drive.h"

namespace kvp {

class ImageIo {
public:
    virtual ~ImageIo() = default;
    // Bytes transferred (a read past the end of the file gives fewer), or
    // -errno on failure.
    virtual int64_t readAt(uint64_t offset, void* buffer, size_t count) = 0;
    virtual int64_t writeAt(uint64_t offset, const void* buffer, size_t count) = 0;
    virtual uint64_t size() = 0;
    // False when the file could only be opened for reading.
    virtual bool writable() = 0;
};

// Opens an image file (read-only when asked or when the host refuses
// writing). nullptr with *error = errno when it cannot be opened at all.
std::unique_ptr<ImageIo> openImageFile(const std::string& path, bool readOnly, int* error);

// A drive over an already opened image (nullptr when it holds no FAT volume:
// neither a FAT boot record at sector 0 nor a FAT partition in an MBR).
// hostPath is only reported (info().hostPath).
std::unique_ptr<Drive> openImageDrive(std::unique_ptr<ImageIo> io, const std::string& hostPath,
                                      const DriveOptions& options);

}  // namespace kvp
