// Keeps standard output clean while code runs that lists what it builds there.
#pragma once

#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace bench {

/// Discards standard output while it lives: the upsampling tables list themselves there when they
/// are built, and so the sparse engine does when it is configured.
class MutedOutput {
public:
    MutedOutput() { redirectTo(open("/dev/null", O_WRONLY)); }
    MutedOutput(const MutedOutput&) = delete;
    MutedOutput& operator=(const MutedOutput&) = delete;
    ~MutedOutput() { redirectTo(m_saved); }

private:
    static void redirectTo(int fd)
    {
        std::fflush(stdout);
        dup2(fd, STDOUT_FILENO);
        close(fd);
    }

    int m_saved = dup(STDOUT_FILENO);
};

} // namespace bench
