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

// Repeats `call` (a pread or pwrite of what is left from the start of the file, given the count
// done so far) until `count` bytes are done or it fails; the count done.
template <typename Call> std::size_t Whole(std::size_t count, Call call) {
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = call(done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

std::size_t WriteFromStart(int fd, std::string_view bytes) {
    return Whole(bytes.size(), [&](std::size_t done) {
        return pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    });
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
    old.resize(std::min(oldSize, bytes.size()));
    ok = ok && Whole(old.size(), [&](std::size_t done) {
                   return pread(fd, old.data() + done, old.size() - done, static_cast<off_t>(done));
               }) == old.size();
    const std::size_t written = ok ? WriteFromStart(fd, bytes) : 0;
    const bool cut =
        ok && written == bytes.size() && ftruncate(fd, static_cast<off_t>(bytes.size())) == 0;
    if (ok && !cut) {
        (void)WriteFromStart(fd, std::string_view(old).substr(0, written));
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
