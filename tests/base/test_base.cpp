/*
 * Exercises the small helpers that own descriptors and child processes against the real kernel,
 * with fcntl and waitpid as independent witnesses, and compares the texts for durations and
 * outcomes as plain values. The process tests fork real children, so each child has to be reaped
 * within its test.
 */
#include "base/Duration.h"
#include "base/Pidfd.h"
#include "base/Status.h"
#include "base/UniqueFd.h"

#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace nakazy;
using namespace std::chrono_literals;

namespace {

// F_GETFD just reads the descriptor's flags, so the probe changes nothing; it fails once the
// number is closed.
bool isOpen(int fd)
{
    return fcntl(fd, F_GETFD) >= 0;
}

pid_t childExiting(int status)
{
    const pid_t pid = fork();
    // _exit rather than exit: the forked copy must not run the test program's exit handlers or
    // flush its inherited buffers a second time.
    if (pid == 0)
        _exit(status);
    return pid;
}

} // namespace

TEST(UniqueFd, closesWhatItHoldsOnceAndGivesUpWhatItReleases)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    {
        UniqueFd read(fds[0]);
        UniqueFd moved = std::move(read);
        EXPECT_FALSE(read);
        EXPECT_EQ(moved.get(), fds[0]);
        UniqueFd write(fds[1]);
        EXPECT_EQ(write.release(), fds[1]);
    }
    EXPECT_FALSE(isOpen(fds[0]));
    // Released, so the destructor left it open and the test closes it itself.
    EXPECT_TRUE(isOpen(fds[1]));
    close(fds[1]);
}

TEST(Pidfd, reapsItsChildAloneWithTheStatusWaitpidWouldGive)
{
    // A second child to tell apart: waiting for just any child could return 7 here instead of 3.
    const pid_t other = childExiting(7);
    Pidfd child = Pidfd::of(childExiting(3));
    ASSERT_TRUE(child);
    const std::optional<int> status = child.wait();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 3);
    EXPECT_FALSE(child);
    EXPECT_FALSE(child.reap());
    int otherStatus = 0;
    ASSERT_EQ(waitpid(other, &otherStatus, 0), other); // not reaped by the Pidfd
    EXPECT_EQ(WEXITSTATUS(otherStatus), 7);
}

TEST(Pidfd, tellsASignalledChildAndDoesNotReapOneStillRunning)
{
    const pid_t pid = fork();
    if (pid == 0) {
        pause();
        _exit(0);
    }
    Pidfd child = Pidfd::of(pid);
    // The child sleeps in pause(), so a blocking reap() would hang here.
    EXPECT_FALSE(child.reap());
    EXPECT_TRUE(child.signal(SIGKILL));
    const std::optional<int> status = child.wait();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFSIGNALED(*status));
    EXPECT_EQ(WTERMSIG(*status), SIGKILL);
    EXPECT_FALSE(child.signal(SIGKILL));
}

TEST(Duration, secondsAsTheTextsShowThem)
{
    EXPECT_EQ(secondsText(10633ms, 3), "10.633");
    EXPECT_EQ(secondsText(1500ms), "1.5");
    EXPECT_EQ(secondsText(0ms), "0.0");
    // A fraction of a second counts as 1, not 0.
    EXPECT_EQ(wholeSecondsText(200ms), "1");
    EXPECT_EQ(wholeSecondsText(30s), "30");
}

TEST(Status, doneOrWhyNot)
{
    EXPECT_TRUE(Status::done().ok());
    EXPECT_EQ(Status::done().why(), "");
    const Status failed = Status::failed("Реєстр зайнятий.");
    EXPECT_FALSE(failed);
    EXPECT_EQ(failed.why(), "Реєстр зайнятий.");
}
