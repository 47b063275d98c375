// A child process for the tests that run real processes against one file: forked to run a body
// that reports on a pipe.
#pragma once

#include <sys/types.h>
#include <unistd.h>

namespace morvanite::testing {

struct Child {
  pid_t pid = -1;  // -1 when no process could be started
  int fd = -1;     // the read end of the child's pipe, the parent's to close
};

// Forks a process that runs body(fd) with the pipe's write end and then ends with status 1, unless
// body ended it first (with _exit: a child must not run the parent's cleanup).
template <typename Body>
Child StartChild(Body&& body) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  const pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return {};
  }
  if (pid == 0) {
    close(fds[0]);
    body(fds[1]);
    _exit(1);
  }
  close(fds[1]);
  return {pid, fds[0]};
}

}  // namespace morvanite::testing
