// FAT disk images as drives (placeholder until the FAT code lands).
#include "platform/drive.h"

namespace kvp {

std::unique_ptr<Drive> openImageDrive(const std::string&, const DriveOptions&) { return nullptr; }

}  // namespace kvp
