#pragma once
// Threads: a service to run a function on a thread of its own and join it,
// and the facts about processors that a caller needs to judge whether a
// second thread would help. Whether to start one is the caller's decision.
//
// Code reaches these through a ThreadOps record, as it reaches files through
// FileOps, so that a test can refuse the thread, or state the facts.

#include <cstddef>
#include <cstdint>

namespace tarnwick {

using ThreadBody = void (*)(void* context);

// A thread from its start to its join; the record must stay where it is
// until then.
struct Thread {
  ThreadBody body;  // what the thread runs, once
  void* context;
  std::uintptr_t handle;  // the OS's
};

struct ThreadOps {
  // Runs body(context) on a new thread with every signal that can be blocked
  // blocked, so that the host's signal handlers never run on it, and with a
  // stack of stack_bytes (0: the system's default; raised to the system's
  // least where that is more). False when no thread could be made.
  bool (*start)(ThreadBody body, void* context, std::size_t stack_bytes, Thread* thread);

  // Waits until the body has returned and releases the thread.
  void (*join)(Thread* thread);

  // How many processors this process can keep busy at once: those its
  // affinity allows, and no more than its CPU quota (a cgroup's, as in a
  // container), rounded up. At least 1.
  std::uint32_t (*usable_processors)();

  // How many threads of the whole system are running or ready to run at this
  // moment, the caller's included; 0 when the system does not tell. A
  // snapshot, cheap and possibly stale.
  std::uint32_t (*ready_threads)();
};

// The operating system's own threads and facts.
const ThreadOps& NativeThreadOps();

}  // namespace tarnwick
