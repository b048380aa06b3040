// Windows threads, and the processors a process may use.

#include <windows.h>

#include "threads.h"

namespace tarnwick {
namespace {

DWORD WINAPI Run(LPVOID argument) {
  const Thread* thread = static_cast<Thread*>(argument);
  thread->body(thread->context);
  return 0;
}

// Windows delivers no signals to threads: the console's control events run on
// a thread of their own, so there is nothing to block.
bool StartThread(ThreadBody body, void* context, std::size_t stack_bytes, Thread* thread) {
  *thread = {body, context, 0};
  const HANDLE made = ::CreateThread(nullptr, stack_bytes, Run, thread, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (made == nullptr) return false;
  thread->handle = reinterpret_cast<std::uintptr_t>(made);
  return true;
}

void JoinThread(Thread* thread) {
  const auto handle = reinterpret_cast<HANDLE>(thread->handle);
  ::WaitForSingleObject(handle, INFINITE);
  ::CloseHandle(handle);
}

// The processors of the process's affinity mask (a job object's rate limit
// is not read).
std::uint32_t UsableProcessors() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (!::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system)) return 1;
  std::uint32_t count = 0;
  for (; process != 0; process &= process - 1) ++count;
  return count == 0 ? 1 : count;
}

// Windows tells how busy its processors are only over time.
std::uint32_t ReadyThreads() { return 0; }

constexpr ThreadOps kNative = {StartThread, JoinThread, UsableProcessors, ReadyThreads};

}  // namespace

const ThreadOps& NativeThreadOps() { return kNative; }

}  // namespace tarnwick
