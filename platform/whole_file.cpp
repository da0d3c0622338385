#include "platform/whole_file.h"

#include <QSaveFile>

namespace velna::platform {

bool ReplaceFileWhole(const QString& fileName, std::string_view bytes, bool ownerOnly) {
    if (fileName.isEmpty())
        return false;
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (ownerOnly && !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        file.cancelWriting();
        return false;
    }
    // The explicit flush: commit() writes out what is still buffered without looking at the
    // result, and would rename a file cut short into place and report success.
    const auto size = static_cast<qint64>(bytes.size());
    if (file.write(bytes.data(), size) != size || !file.flush()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

} // namespace velna::platform
