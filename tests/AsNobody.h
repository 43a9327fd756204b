// Work done as the unprivileged user "nobody", for the rows that show what a user without
// rights over a file meets. The caller must be root.
#pragma once

#include <QByteArray>

#include <functional>
#include <grp.h>
#include <optional>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

inline constexpr uid_t Nobody = 65534;

// Makes this process nobody, with no supplementary groups: in a child, before its work. False
// when it could not.
inline bool BecomeNobody() {
    return ::setgroups(0, nullptr) == 0 && ::setgid(Nobody) == 0 && ::setuid(Nobody) == 0;
}

// Runs body in a child process as nobody; returns its exit code, 99 when the child could not
// become nobody, 98 when it did not end by itself.
inline int AsNobody(const std::function<int()>& body) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (!BecomeNobody())
            ::_exit(99);
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 98;
}

// The same for work that tells what it found: the bytes body returns, read while the child
// runs; none when the child could not become nobody or did not end well.
inline std::optional<QByteArray> ReportAsNobody(const std::function<QByteArray()>& body) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return std::nullopt;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        if (!BecomeNobody())
            ::_exit(99);
        const QByteArray report = body();
        ::_exit(::write(pipeFds[1], report.constData(), report.size()) == report.size() ? 0 : 1);
    }
    ::close(pipeFds[1]);
    QByteArray report;
    char chunk[4096];
    for (ssize_t got; (got = ::read(pipeFds[0], chunk, sizeof chunk)) > 0;)
        report.append(chunk, got);
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return report;
}
