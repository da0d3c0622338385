#pragma once

#include <QFile>
#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

// Makes the pipe `name` for a test that must never wait on it (opening a pipe for reading waits
// until something opens it for writing). The pipe is left alone until finish(); should that
// not come within a time the program could only be hung in, its other end is opened once,
// which frees the reader, and finish() says so: the test fails instead of hanging.
class PipeWatchdog {
public:
    explicit PipeWatchdog(QString name) : name_(std::move(name)) {
        EXPECT_EQ(::mkfifo(QFile::encodeName(name_).constData(), 0600), 0);
        thread_ = std::thread([this] {
            std::unique_lock lock(mutex_);
            if (done_.wait_for(lock, std::chrono::seconds(20), [this] { return finished_; }))
                return;
            timedOut_ = true;
            const int fd = ::open(QFile::encodeName(name_).constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
        });
    }
    PipeWatchdog(const PipeWatchdog&) = delete;
    PipeWatchdog& operator=(const PipeWatchdog&) = delete;
    ~PipeWatchdog() { finish(); }
    // True when the action did not end by itself.
    bool finish() {
        {
            const std::lock_guard lock(mutex_);
            finished_ = true;
        }
        done_.notify_all();
        if (thread_.joinable())
            thread_.join();
        return timedOut_;
    }

private:
    QString name_;
    std::mutex mutex_;
    std::condition_variable done_;
    bool finished_ = false;
    std::atomic<bool> timedOut_{false};
    std::thread thread_;
};
