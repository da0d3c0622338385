#include "platform/whole_file.h"

#include <QFile>
#include <QSaveFile>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

namespace {

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

bool isRegular(const struct stat& status) {
    return S_ISREG(status.st_mode);
}

} // namespace

std::optional<QByteArray> ReadRegularFile(const QString& fileName, qint64 limit) {
    if (fileName.isEmpty() || limit < 0)
        return std::nullopt;
    const QByteArray path = QFile::encodeName(fileName);
    // Opening a pipe for reading waits for a writer, and opening a device may act on it (a
    // serial line raises its modem lines): only a regular file is opened.
    struct stat status {};
    if (::stat(path.constData(), &status) != 0 || !isRegular(status))
        return std::nullopt;
    const Descriptor fd(::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0 || ::fstat(fd.get(), &status) != 0 || !isRegular(status))
        return std::nullopt;
    QByteArray bytes;
    const qint64 wanted = limit + 1;
    bytes.resize(static_cast<qsizetype>(std::min<qint64>(wanted, status.st_size + 1)));
    qint64 got = 0;
    while (got < wanted) {
        if (got == bytes.size())
            bytes.resize(static_cast<qsizetype>(std::min<qint64>(wanted, got * 2 + 4096)));
        const ssize_t n =
            ::read(fd.get(), bytes.data() + got, static_cast<size_t>(bytes.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        got += n;
    }
    bytes.resize(static_cast<qsizetype>(got));
    return bytes;
}

} // namespace velna::platform
