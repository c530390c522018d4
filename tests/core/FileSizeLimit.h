#pragma once
// Limits the size of files this process may write while it lives, so that a
// write runs short the way a full disk makes it run short.

#include <sys/resource.h>

#include <csignal>

class ScopedFileSizeLimit {
public:
    explicit ScopedFileSizeLimit(rlim_t bytes) {
        mOk = getrlimit(RLIMIT_FSIZE, &mSaved) == 0;
        mPrevious = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limited = mSaved;
        limited.rlim_cur = bytes;
        mOk = mOk && setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    ~ScopedFileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &mSaved);
        std::signal(SIGXFSZ, mPrevious);
    }
    ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;
    bool ok() const { return mOk; }

private:
    struct rlimit mSaved {};
    void (*mPrevious)(int) = nullptr;
    bool mOk = false;
};
