// POSIX threads, and what Linux tells of the processors a process may use.

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "threads.h"

namespace tarnwick {
namespace {

static_assert(sizeof(pthread_t) <= sizeof(std::uintptr_t), "a pthread_t must fit a thread's handle");

void* Run(void* argument) {
  const Thread* thread = static_cast<Thread*>(argument);
  thread->body(thread->context);
  return nullptr;
}

bool StartThread(ThreadBody body, void* context, std::size_t stack_bytes, Thread* thread) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  bool made = stack_bytes == 0 ||
              pthread_attr_setstacksize(&attr, std::max(stack_bytes, static_cast<std::size_t>(PTHREAD_STACK_MIN))) == 0;
  // The new thread inherits the mask in force while it is made.
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  made = made && pthread_sigmask(SIG_SETMASK, &all, &before) == 0;
  *thread = {body, context, 0};
  pthread_t made_thread{};
  if (made) {
    made = pthread_create(&made_thread, &attr, Run, thread) == 0;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
  }
  pthread_attr_destroy(&attr);
  if (made) std::memcpy(&thread->handle, &made_thread, sizeof made_thread);
  return made;
}

void JoinThread(Thread* thread) {
  pthread_t joined{};
  std::memcpy(&joined, &thread->handle, sizeof joined);
  pthread_join(joined, nullptr);
}

// Reads a small text file whole into `text`; false when it cannot.
bool ReadText(const char* name, char* text, std::size_t capacity) {
  const int fd = ::open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const ssize_t got = ::read(fd, text, capacity - 1);
  ::close(fd);
  if (got <= 0) return false;
  text[got] = '\0';
  return true;
}

// Reads the file `file` of the directory `dir`; false when it cannot.
bool ReadIn(const char* dir, const char* file, char* text, std::size_t capacity) {
  char name[1200];
  const int length = std::snprintf(name, sizeof name, "%s/%s", dir, file);
  return length > 0 && static_cast<std::size_t>(length) < sizeof name && ReadText(name, text, capacity);
}

// Processors a quota of `quota` per `period` microseconds allows, rounded up;
// 0 when there is no quota (-1, "max") or it cannot be read.
std::uint32_t QuotaProcessors(long long quota, long long period) {
  if (quota <= 0 || period <= 0) return 0;
  return static_cast<std::uint32_t>(std::min<long long>((quota + period - 1) / period, 1 << 16));
}

// The quota of the one group `dir`: cgroup v2's cpu.max ("quota period", or
// "max period" for none) or v1's cpu.cfs_quota_us and cpu.cfs_period_us.
std::uint32_t GroupProcessors(const char* dir, bool v2) {
  char quota[64];
  char period[64];
  if (v2) {
    if (!ReadIn(dir, "cpu.max", quota, sizeof quota)) return 0;
    char* after = nullptr;
    const long long limit = std::strtoll(quota, &after, 10);
    return after == quota ? 0 : QuotaProcessors(limit, std::strtoll(after, nullptr, 10));
  }
  if (!ReadIn(dir, "cpu.cfs_quota_us", quota, sizeof quota) ||
      !ReadIn(dir, "cpu.cfs_period_us", period, sizeof period)) {
    return 0;
  }
  return QuotaProcessors(std::strtoll(quota, nullptr, 10), std::strtoll(period, nullptr, 10));
}

// The least quota of the group at `mount` + `group` (/proc/self/cgroup's
// path) and of every group above it, which limit it as well; 0 when none is
// set.
std::uint32_t CgroupProcessors(const char* mount, const char* group, bool v2) {
  char dir[1024];
  const int length = std::snprintf(dir, sizeof dir, "%s%s", mount, group);
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof dir) return 0;
  const std::size_t root = std::strlen(mount);
  std::uint32_t least = 0;
  for (;;) {
    const std::uint32_t here = GroupProcessors(dir, v2);
    if (here != 0 && (least == 0 || here < least)) least = here;
    if (std::strlen(dir) <= root) return least;
    const auto cut = static_cast<std::size_t>(std::strrchr(dir, '/') - dir);
    dir[cut < root ? root : cut] = '\0';
  }
}

// The quota of this process's cgroups, from /proc/self/cgroup: lines of
// "id:controllers:path", v1's cpu controller named among the controllers,
// v2's single hierarchy with id 0 and none named.
std::uint32_t QuotaOfThisProcess() {
  char text[4096];
  if (!ReadText("/proc/self/cgroup", text, sizeof text)) return 0;
  std::uint32_t least = 0;
  for (char* line = text; line != nullptr && *line != '\0';) {
    char* next = std::strchr(line, '\n');
    if (next != nullptr) *next++ = '\0';
    char* controllers = std::strchr(line, ':');
    char* path = controllers == nullptr ? nullptr : std::strchr(controllers + 1, ':');
    if (path != nullptr) {
      *path++ = '\0';
      ++controllers;
      std::uint32_t here = 0;
      if (*controllers == '\0') {
        here = CgroupProcessors("/sys/fs/cgroup", path, true);
      } else {
        char listed[256];
        const int length = std::snprintf(listed, sizeof listed, ",%s,", controllers);
        if (length > 0 && static_cast<std::size_t>(length) < sizeof listed && std::strstr(listed, ",cpu,") != nullptr)
          here = CgroupProcessors("/sys/fs/cgroup/cpu", path, false);
      }
      if (here != 0 && (least == 0 || here < least)) least = here;
    }
    line = next;
  }
  return least;
}

std::uint32_t UsableProcessors() {
  cpu_set_t usable;
  std::uint32_t processors =
      sched_getaffinity(0, sizeof usable, &usable) == 0 ? static_cast<std::uint32_t>(CPU_COUNT(&usable)) : 1;
  const std::uint32_t quota = QuotaOfThisProcess();
  if (quota != 0) processors = std::min(processors, quota);
  return std::max<std::uint32_t>(processors, 1);
}

// The fourth field of /proc/loadavg, "running/total".
std::uint32_t ReadyThreads() {
  char text[128];
  if (!ReadText("/proc/loadavg", text, sizeof text)) return 0;
  const char* running = std::strchr(text, '/');
  if (running == nullptr) return 0;
  while (running > text && running[-1] >= '0' && running[-1] <= '9') --running;
  const long ready = std::strtol(running, nullptr, 10);
  return ready > 0 ? static_cast<std::uint32_t>(ready) : 0;
}

constexpr ThreadOps kNative = {StartThread, JoinThread, UsableProcessors, ReadyThreads};

}  // namespace

const ThreadOps& NativeThreadOps() { return kNative; }

}  // namespace tarnwick
