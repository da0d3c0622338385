#include "platform/whole_file.h"

#include <QFile>
#include <QSaveFile>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace velna::platform {

namespace {

enum class WholeWrite { Written, NoTemporary, Failed };

WholeWrite WriteWhole(const QString& fileName, std::string_view bytes, bool ownerOnly) {
    if (fileName.isEmpty())
        return WholeWrite::Failed;
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return WholeWrite::NoTemporary;
    if (ownerOnly && !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        file.cancelWriting();
        return WholeWrite::Failed;
    }
    // The explicit flush: commit() writes out what is still buffered without looking at the
    // result, and would rename a file cut short into place and report success.
    const auto size = static_cast<qint64>(bytes.size());
    if (file.write(bytes.data(), size) != size || !file.flush()) {
        file.cancelWriting();
        return WholeWrite::Failed;
    }
    return file.commit() ? WholeWrite::Written : WholeWrite::Failed;
}

// Writes all of `bytes` at `offset`; the count written before a failure goes to `written`.
bool WriteAt(int fd, std::string_view bytes, off_t offset, std::size_t& written) {
    written = 0;
    while (written < bytes.size()) {
        const ssize_t n = pwrite(fd, bytes.data() + written, bytes.size() - written,
                                 offset + static_cast<off_t>(written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        written += static_cast<std::size_t>(n);
    }
    return true;
}

bool ReadAt(int fd, std::string& out, std::size_t count) {
    out.resize(count);
    std::size_t got = 0;
    while (got < count) {
        const ssize_t n = pread(fd, out.data() + got, count - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

bool WriteInPlace(const QString& fileName, std::string_view bytes) {
    // No O_CREAT: only a file that is there and may be written is written.
    const int fd = open(QFile::encodeName(fileName).constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat status {};
    std::string old;
    bool ok = fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    const auto oldSize = static_cast<std::size_t>(status.st_size);
    // What the new bytes cover is kept, to be put back should the write stop part-way.
    ok = ok && ReadAt(fd, old, std::min(oldSize, bytes.size()));
    std::size_t written = 0;
    const bool wrote = ok && WriteAt(fd, bytes, 0, written);
    const bool cut = wrote && ftruncate(fd, static_cast<off_t>(bytes.size())) == 0;
    if (ok && !cut) {
        std::size_t restored = 0;
        (void)WriteAt(fd, std::string_view(old).substr(0, std::min(written, old.size())), 0,
                      restored);
        (void)ftruncate(fd, static_cast<off_t>(oldSize));
    }
    ok = cut && fsync(fd) == 0;
    return close(fd) == 0 && ok;
}

} // namespace

bool ReplaceFileWhole(const QString& fileName, std::string_view bytes, bool ownerOnly) {
    return WriteWhole(fileName, bytes, ownerOnly) == WholeWrite::Written;
}

bool ReplaceFileContent(const QString& fileName, std::string_view bytes) {
    switch (WriteWhole(fileName, bytes, false)) {
    case WholeWrite::Written:
        return true;
    case WholeWrite::NoTemporary:
        return WriteInPlace(fileName, bytes);
    case WholeWrite::Failed:
        break;
    }
    return false;
}

} // namespace velna::platform
