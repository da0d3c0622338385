#pragma once

#include <csignal>
#include <sys/resource.h>

// While it lives, no file this process writes grows beyond `bytes`: a write past it fails as
// on a full disk or a quota. SIGXFSZ is ignored meanwhile, so that the write returns its
// error instead of ending the process. Keep the scope to the action under test: the test's
// own output written to a file would be cut too.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) : previous_(std::signal(SIGXFSZ, SIG_IGN)) {
        set_ = getrlimit(RLIMIT_FSIZE, &old_) == 0;
        rlimit tight = old_;
        tight.rlim_cur = bytes;
        set_ = set_ && setrlimit(RLIMIT_FSIZE, &tight) == 0;
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    ~FileSizeLimit() {
        if (set_)
            setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, previous_);
    }
    // False when the limit could not be set: the test shows nothing then.
    bool active() const { return set_; }

private:
    void (*previous_)(int);
    rlimit old_{};
    bool set_ = false;
};
