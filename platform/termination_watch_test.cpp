#include "platform/termination_watch.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs `body` in a child process and gives its exit status (-1 when a signal ended it).
template <typename Body>
int inChild(Body body) {
    const pid_t child = ::fork();
    if (child == 0) {
        body();
        ::_exit(99);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(TerminationWatch, HandsEachRequestToItsThreadAndRespectsIgnoredOnes) {
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        EXPECT_EQ(inChild([signal] {
                      platform::TerminationWatch watch([](int got) { ::_exit(got); });
                      ::raise(signal);
                      ::pause();
                  }),
                  signal);
    }
    // Ignored before the watch began (nohup): still ignored.
    EXPECT_EQ(inChild([] {
                  ::signal(SIGHUP, SIG_IGN);
                  platform::TerminationWatch watch([](int) { ::_exit(1); });
                  ::raise(SIGHUP);
                  ::usleep(100000);
                  ::_exit(0);
              }),
              0);
    // After the watch, the action before it is back.
    EXPECT_EQ(inChild([] {
                  {
                      platform::TerminationWatch watch([](int) { ::_exit(1); });
                  }
                  ::raise(SIGTERM);
                  ::usleep(100000);
              }),
              -1);
}

}  // namespace
