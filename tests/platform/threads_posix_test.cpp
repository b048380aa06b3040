// The thread service and the processor facts, through the real system: a
// thread's signal mask as the kernel holds it, and the processors counted
// inside a real affinity and a real cgroup CPU quota.

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "threads.h"

namespace tarnwick {
namespace {

TEST(Threads, StartWithEverySignalBlockedAndTheRequestedStack) {
  struct Seen {
    bool blocked = false;
    bool on_small_stack = false;
  } seen;
  Thread thread{};
  const auto body = [](void* context) {
    auto& s = *static_cast<Seen*>(context);
    sigset_t mask;
    pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    s.blocked = sigismember(&mask, SIGINT) == 1 && sigismember(&mask, SIGTERM) == 1 &&
                sigismember(&mask, SIGUSR1) == 1 && sigismember(&mask, SIGCHLD) == 1;
    pthread_attr_t attr;
    std::size_t size = 0;
    s.on_small_stack = pthread_getattr_np(pthread_self(), &attr) == 0 && pthread_attr_getstacksize(&attr, &size) == 0 &&
                       size <= 256 * 1024;
    pthread_attr_destroy(&attr);
  };
  ASSERT_TRUE(NativeThreadOps().start(body, &seen, 64 * 1024, &thread));
  NativeThreadOps().join(&thread);
  EXPECT_TRUE(seen.blocked);
  EXPECT_TRUE(seen.on_small_stack);
  // The caller's own mask is as it was.
  sigset_t mask;
  pthread_sigmask(SIG_SETMASK, nullptr, &mask);
  EXPECT_EQ(sigismember(&mask, SIGINT), 0);
}

bool WriteText(const std::string& name, const std::string& text) {
  FILE* file = std::fopen(name.c_str(), "we");
  if (file == nullptr) return false;
  const bool ok = std::fputs(text.c_str(), file) >= 0;
  return std::fclose(file) == 0 && ok;
}

// A cgroup of the test's own with a CPU quota of `quota_per_period` periods,
// in v2's form or v1's, whichever this system has; empty when it cannot be made.
std::string MakeQuotaGroup(const std::string& name, int quota_per_period) {
  const std::string period = "100000";
  const std::string quota = std::to_string(quota_per_period * 100000);
  struct stat info {};
  if (::stat("/sys/fs/cgroup/cpu/cpu.cfs_quota_us", &info) == 0) {
    const std::string dir = "/sys/fs/cgroup/cpu/" + name;
    ::mkdir(dir.c_str(), 0755);
    if (WriteText(dir + "/cpu.cfs_period_us", period) && WriteText(dir + "/cpu.cfs_quota_us", quota)) return dir;
    ::rmdir(dir.c_str());
    return {};
  }
  const std::string dir = "/sys/fs/cgroup/" + name;
  ::mkdir(dir.c_str(), 0755);
  if (WriteText(dir + "/cpu.max", quota + " " + period)) return dir;
  ::rmdir(dir.c_str());
  return {};
}

// What a child moved into `group` (none: stays where it is), held to the
// first `cpus` processors of its affinity (0: all), counts.
int CountInChild(const std::string& group, int cpus) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (!group.empty() && !WriteText(group + "/cgroup.procs", std::to_string(::getpid()))) ::_exit(200);
    if (cpus > 0) {
      cpu_set_t set;
      CPU_ZERO(&set);
      for (std::size_t i = 0; i < static_cast<std::size_t>(cpus); ++i) CPU_SET(i, &set);
      if (sched_setaffinity(0, sizeof set, &set) != 0) ::_exit(201);
    }
    ::_exit(static_cast<int>(NativeThreadOps().usable_processors()));
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Threads, UsableProcessorsFollowTheAffinityAndTheCpuQuota) {
  cpu_set_t set;
  ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
  const int affinity = CPU_COUNT(&set);
  EXPECT_EQ(CountInChild({}, 0), affinity);
  EXPECT_EQ(CountInChild({}, 1), 1);

  const std::string name = "tarnwick-threads-test-" + std::to_string(::getpid());
  const std::string one = MakeQuotaGroup(name + "-1", 1);
  const std::string many = MakeQuotaGroup(name + "-64", 64);
  if (one.empty() || many.empty()) {
    if (!one.empty()) ::rmdir(one.c_str());
    GTEST_SKIP() << "no cgroup with a CPU quota can be made here (needs root and a cpu controller)";
  }
  EXPECT_EQ(CountInChild(one, 0), 1) << "a quota of one processor";
  EXPECT_EQ(CountInChild(many, 0), affinity) << "a quota above the affinity";
  EXPECT_EQ(CountInChild(many, 1), 1);
  ::rmdir(one.c_str());
  ::rmdir(many.c_str());
}

}  // namespace
}  // namespace tarnwick
