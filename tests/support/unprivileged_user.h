#pragma once

#include <algorithm>
#include <grp.h>
#include <pwd.h>
#include <string>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

// While it lives, this process reaches files as the unprivileged user "nobody" (its group and
// no other), as an operator without rights over a folder does; its end gives the test back its
// own user. The tests run as root, which every permission lets through. Only the effective ids
// change, the saved ones stay, so the way back is open. Where the process is not root of the
// system (inside a user namespace of its own, only root is mapped) no such user can be had:
// `active()` is false and `reason()` says why.
class UnprivilegedUser {
public:
    UnprivilegedUser() {
        const passwd* user = getpwnam("nobody");
        if (geteuid() != 0 || user == nullptr || user->pw_uid == 0) {
            reason_ = "the tests do not run as root, or there is no user \"nobody\"";
            return;
        }
        uid_ = user->pw_uid;
        gid_ = user->pw_gid;
        ownGid_ = getegid();
        const int count = getgroups(0, nullptr);
        groups_.resize(static_cast<std::size_t>(std::max(count, 0)));
        if (count > 0 && getgroups(count, groups_.data()) != count)
            groups_.clear();
        const gid_t only = gid_;
        if (setgroups(1, &only) != 0 || setegid(gid_) != 0 || seteuid(uid_) != 0) {
            reason_ = "user \"nobody\" cannot be taken on here (an unmapped user)";
            restore();
            return;
        }
        active_ = true;
    }
    UnprivilegedUser(const UnprivilegedUser&) = delete;
    UnprivilegedUser& operator=(const UnprivilegedUser&) = delete;
    ~UnprivilegedUser() {
        if (active_)
            restore();
    }

    bool active() const { return active_; }
    const std::string& reason() const { return reason_; }

    // The user and group of "nobody" without taking them on (for files the test prepares).
    static bool Lookup(uid_t& uid, gid_t& gid) {
        const passwd* user = getpwnam("nobody");
        if (user == nullptr)
            return false;
        uid = user->pw_uid;
        gid = user->pw_gid;
        return true;
    }

private:
    void restore() {
        // Back to root first: only root may set the groups and the group again.
        (void)seteuid(0);
        (void)setegid(ownGid_);
        (void)setgroups(groups_.size(), groups_.data());
    }

    bool active_ = false;
    std::string reason_;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
    gid_t ownGid_ = 0;
    std::vector<gid_t> groups_;
};
