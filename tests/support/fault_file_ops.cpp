/*
 * Wraps each native file call so that a test can make the nth call of one kind fail, either once
 * or from then on; it also gives thread records that count starts or refuse them. Every file
 * wrapper first calls Due, which raises the per-kind counter in the one process-wide State and
 * compares it with the armed plan. A call that is due fails, in some fault kinds after doing part
 * of the work; any other call passes straight to NativeFileOps. Successful opens and creates raise
 * open_handles and each close lowers it, so tests can see leaked handles.
 */
#include "fault_file_ops.h"

#include <array>
#include <atomic>
#include <optional>

namespace tarnwick::test {
namespace {

// The plan is armed while no call runs; the counts are kept by whichever
// thread calls.
struct State {
  // With no plan armed, no call fails, but every call is still counted.
  std::optional<FaultPlan> plan;
  // One counter for each FileCall, indexed by the enum's value; kCount gives the array its size.
  std::array<std::atomic<int>, static_cast<std::size_t>(FileCall::kCount)> calls{};
  std::atomic<bool> hit = false;
  std::atomic<int> open_handles = 0;
};

State& Current() {
  static State state;
  return state;
}

const FileOps& Real() { return NativeFileOps(); }

// Counts the call and tells whether the plan makes it fail, and how.
std::optional<Fault> Due(FileCall call) {
  State& s = Current();
  // Counts before checking the plan, so CallCount includes faulted calls too. Counting is 1-based:
  // the first call of a kind gives n = 1.
  const int n = ++s.calls[static_cast<std::size_t>(call)];
  if (!s.plan || s.plan->call != call) return std::nullopt;
  // With nth 3 and once, only call 3 fails; with from_then_on, calls 3, 4, 5 and so on all fail.
  if (n == s.plan->nth || (s.plan->from_then_on && n > s.plan->nth)) {
    s.hit = true;
    return s.plan->fault;
  }
  return std::nullopt;
}

bool OpenRead(const char* name, FileHandle* file) {
  // Any fault kind fails the open outright, and no handle is counted.
  if (Due(FileCall::kOpenRead)) {
    *file = kNoFile;
    return false;
  }
  const bool ok = Real().open_read(name, file);
  if (ok) ++Current().open_handles;
  return ok;
}

CreateResult Create(const char* name, FileHandle keep, FileHandle* file) {
  if (Due(FileCall::kCreate)) {
    *file = kNoFile;
    return CreateResult::kFailed;
  }
  const CreateResult result = Real().create(name, keep, file);
  // Only a kCreated result counts as an open handle.
  if (result == CreateResult::kCreated) ++Current().open_handles;
  return result;
}

bool Read(FileHandle file, void* buffer, std::size_t n, std::size_t* got) {
  if (auto fault = Due(FileCall::kRead)) {
    // kShortRead asks the native read for half of n and returns its result; kFail and kNoSpace
    // fail without reading.
    if (*fault == Fault::kShortRead) return Real().read(file, buffer, n / 2, got);
    return false;
  }
  return Real().read(file, buffer, n, got);
}

bool ReadAt(FileHandle file, std::uint64_t offset, void* buffer, std::size_t n, std::size_t* got) {
  if (auto fault = Due(FileCall::kReadAt)) {
    if (*fault == Fault::kShortRead) return Real().read_at(file, offset, buffer, n / 2, got);
    return false;
  }
  return Real().read_at(file, offset, buffer, n, got);
}

bool Write(FileHandle file, const void* buffer, std::size_t n) {
  if (auto fault = Due(FileCall::kWrite)) {
    // kNoSpace writes the first half, then reports failure; the other kinds write nothing.
    if (*fault == Fault::kNoSpace) Real().write(file, buffer, n / 2);
    return false;
  }
  return Real().write(file, buffer, n);
}

bool WriteAt(FileHandle file, std::uint64_t offset, const void* buffer, std::size_t n) {
  if (auto fault = Due(FileCall::kWriteAt)) {
    // A full disk stops a write where it would grow the file; overwriting
    // space the file already has needs none.
    std::uint64_t size = 0;
    // Example: with the file at 100 bytes, a 50-byte write at offset 80 writes bytes 80 to 99,
    // then fails. A write wholly inside the file writes nothing; a write at or past the end writes
    // half of n.
    if (*fault == Fault::kNoSpace && Real().size(file, &size) && offset + n > size && size > offset) {
      Real().write_at(file, offset, buffer, static_cast<std::size_t>(size - offset));
    } else if (*fault == Fault::kNoSpace && offset >= size) {
      Real().write_at(file, offset, buffer, n / 2);
    }
    // Fails whatever part was written.
    return false;
  }
  return Real().write_at(file, offset, buffer, n);
}

bool Size(FileHandle file, std::uint64_t* bytes) {
  if (Due(FileCall::kSize)) return false;
  return Real().size(file, bytes);
}

bool Truncate(FileHandle file, std::uint64_t bytes) {
  if (Due(FileCall::kTruncate)) return false;
  return Real().truncate(file, bytes);
}

bool Reserve(FileHandle file, std::uint64_t bytes) {
  if (Due(FileCall::kReserve)) return false;
  return Real().reserve(file, bytes);
}

bool Sync(FileHandle file) {
  if (Due(FileCall::kSync)) return false;
  return Real().sync(file);
}

bool SyncFolder(const char* name) {
  if (Due(FileCall::kSyncFolder)) return false;
  return Real().sync_folder(name);
}

bool Close(FileHandle file) {
  // Calls Due first, so the close is counted. The native close still runs and the handle count
  // drops even on a fault, so a failed close releases its handle.
  const bool fail = Due(FileCall::kClose).has_value();
  --Current().open_handles;
  const bool ok = Real().close(file);
  return ok && !fail;
}

std::atomic<int> g_thread_starts{0};

// Counts every start attempt, whether or not the native start succeeds.
bool CountedStart(ThreadBody body, void* context, std::size_t stack_bytes, Thread* thread) {
  ++g_thread_starts;
  return NativeThreadOps().start(body, context, stack_bytes, thread);
}
void NativeJoin(Thread* thread) { NativeThreadOps().join(thread); }
// However busy the machine running the tests, the worker is used.
std::uint32_t TwoProcessors() { return 2; }
// Reports no other thread ready, so the only limit is the two processors reported.
std::uint32_t NoneReady() { return 0; }
constexpr ThreadOps kCounted = {CountedStart, NativeJoin, TwoProcessors, NoneReady};

// Refuses every start, so the work runs without a worker; NoJoin does nothing because no thread
// was ever made.
bool RefusedStart(ThreadBody, void*, std::size_t, Thread*) { return false; }
void NoJoin(Thread*) {}
constexpr ThreadOps kRefused = {RefusedStart, NoJoin, TwoProcessors, NoneReady};

}  // namespace

const FileOps& FaultFileOps() {
  // Built once; the last field copies the native zero-fill flag, and tests may flip it in a copy.
  static const FileOps faulty = {OpenRead,
                                 Create,
                                 Read,
                                 ReadAt,
                                 Write,
                                 WriteAt,
                                 Size,
                                 Truncate,
                                 Reserve,
                                 Sync,
                                 SyncFolder,
                                 Close,
                                 Real().zero_fills_gap_before_write};
  return faulty;
}

void ArmFault(const FaultPlan& plan) {
  // Resets counts, hit and handles before installing the plan, so nth counts from this arm.
  ClearFaults();
  Current().plan = plan;
}

void ClearFaults() {
  State& s = Current();
  s.plan.reset();
  for (auto& count : s.calls) count = 0;
  s.hit = false;
  // Zeroes the handle count too, so a handle leaked in an earlier run does not carry over.
  s.open_handles = 0;
}

int CallCount(FileCall call) { return Current().calls[static_cast<std::size_t>(call)]; }
bool FaultHit() { return Current().hit; }
int OpenHandles() { return Current().open_handles; }

const ThreadOps& CountedThreadOps() { return kCounted; }
const ThreadOps& RefusedThreadOps() { return kRefused; }
// ClearFaults never resets this counter; tests compare it before and after.
int ThreadStarts() { return g_thread_starts.load(); }

}  // namespace tarnwick::test
