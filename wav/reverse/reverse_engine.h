#pragma once
// The reversal engine: writes the frames of a WAV file's data in reverse
// order into the output, behind a header the caller has written. WAVReverse
// (wav_reverse.cpp) is its front: names, header, refusals. Figures for every
// reason below are in docs/performance.md.
//
// Design
// - Units. The output is made in units, ranges aligned to their own size,
//   each on its own: the input frames that cross a unit are read a block at
//   a time, reversed into a staging buffer (reverse_kernels.h) and the unit
//   written in one piece. The file system keeps a unit written whole as one
//   large page of its cache, which costs it less than the same bytes in
//   pieces that start elsewhere.
// - The input read forwards. Where a write past the end of the output leaves
//   a hole rather than having the system zero the gap first
//   (FileOps::zero_fills_gap_before_write), the units are made from the last
//   one down, so the input is read from its start and the system reads ahead
//   of it, as it does for a copy; asked to read ahead of a backward walk, it
//   fills its cache page by page, which costs more than the copy. Elsewhere
//   the units are made from the first one up.
// - Two threads, nothing passed between them. For large outputs, when the
//   process may keep two processors busy and one is free, a worker thread of
//   the call's own makes units beside the caller's thread. Each thread
//   claims the next unit and makes it whole, so the bytes it moves stay in
//   its own processor's cache: handing blocks from one thread to the other
//   made the reverse pass several times slower. On one processor (affinity
//   or CPU quota) a second thread only takes turns with the first, so none
//   is started.
// - Room set aside. The caller reserves the output's whole size before the
//   first write, so that the file system does not look for room piece by
//   piece.
//
// Contract
// - Bytes: exactly those of copying one frame at a time from the end of the
//   input; only the number of system calls differs.
// - Results: TARNWICK_DONE, or the result of the first claimed unit that
//   could not be made (1 for a read, 2 for a write).
// - A failure stops the claims after the failed unit; every unit claimed
//   before it is finished, then the output is cut back to the header and the
//   whole frames that stand in order from its start (the header alone when
//   the units are made from the last one down), which also gives back the
//   room set aside.
// - Stack: a few hundred bytes of the caller's; the worker has a stack of its
//   own (kReverseTuning.worker_stack_bytes).
// - Memory: nothing allocated. Each call's working storage, its names
//   included, is one of kReverseTuning.slots slots in static storage,
//   claimed without a lock when one is free; a call that finds none waits
//   for one. A call holds one slot, never waits while holding it, and always
//   gives it back, so the wait ends.
// - Threads: the worker is started with every signal blocked and joined
//   before the call returns, on every path, so no thread of the library
//   outlives a call. When no thread can be made, the caller makes every unit
//   itself, with the same bytes and results.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "file_ops.h"
#include "path_name.h"
#include "threads.h"

namespace tarnwick {

// Every number the engine is built from, each with its reason.
struct ReverseTuning {
  // The largest frame taken; larger ones are refused like frames of 0 bytes.
  std::size_t max_frame_bytes;
  // Bytes read from the input at a time: at least the largest frame, and
  // enough that the system calls cost little beside the copying.
  std::size_t block_bytes;
  // The output's unit wherever a frame size lets it: the size the kernel
  // keeps as one large page of its cache.
  std::size_t unit_bytes;
  // A staging buffer holds a unit and the parts of the two frames cut by its
  // edges; with a page more than a unit, units are whole for every frame of
  // up to 2 KiB, and halve, down to a page, for larger frames.
  std::size_t staging_bytes;
  // From this much output on a worker pays for its start; smaller outputs
  // are made by the caller's thread alone.
  std::uint64_t worker_from_bytes;
  // How many calls run at once; further calls wait for a slot. A fallback
  // to a smaller buffer would still need the names on the caller's stack.
  std::size_t slots;
  // The worker's stack: it runs only the units' loop and the file calls.
  std::size_t worker_stack_bytes;
};

inline constexpr ReverseTuning kReverseTuning = {
    .max_frame_bytes = std::size_t{64} * 1024,
    .block_bytes = std::size_t{64} * 1024,
    .unit_bytes = std::size_t{128} * 1024,
    .staging_bytes = std::size_t{128} * 1024 + 4096,
    .worker_from_bytes = std::uint64_t{4} << 20,
    .slots = 4,
    .worker_stack_bytes = std::size_t{64} * 1024,
};
static_assert(kReverseTuning.block_bytes >= kReverseTuning.max_frame_bytes, "a block holds the largest frame");

inline constexpr std::uint64_t kNoClaim = ~std::uint64_t{0};

// What the frames are, and where they go.
struct ReverseTask {
  const FileOps* files;
  FileHandle in;
  FileHandle out;
  std::uint64_t input_bytes;  // the frames start at input_bytes - F, input_bytes - 2F, ...
  std::uint32_t frame_bytes;  // F
  std::uint64_t output_end;   // the output ends here, after the last frame
};

// Working buffers for one call: a block and a staging buffer for each of the
// two threads that may share it, and from how many bytes of output on a
// worker is started. Tests pass tiny ones so that every block and unit edge
// is hit.
struct ReverseBuffers {
  std::uint8_t* block[2];    // frames as read, block_bytes each
  std::uint8_t* staging[2];  // a unit's frames in reverse order, staging_bytes each
  std::size_t block_bytes;
  std::size_t staging_bytes;
  std::uint64_t worker_from_bytes;
};

// One thread's buffers, and the first of its claims that it could not make.
struct ReverseLane {
  std::uint8_t* block;
  std::uint8_t* staging;
  std::uint64_t failed_claim;  // kNoClaim: every unit it claimed was made
  std::int32_t failure;        // the result that unit gives
};

// A call's units, shared by its threads.
struct ReverseJob {
  ReverseTask task;
  std::size_t block_bytes;
  std::uint64_t unit_bytes;
  std::uint64_t first_unit;
  std::uint64_t units;
  bool positioned;                        // the output takes writes at offsets; else in order at its position
  bool backwards;                         // the last unit is claimed first
  std::atomic<std::uint64_t> claims;      // how many units have been claimed
  std::atomic<std::uint64_t> stop_after;  // the earliest claim known to have failed
  ReverseLane lanes[2];
  Thread worker;
};

// One call's working storage.
struct ReverseSlot {
  // Page-aligned, so that the kernel's copies run at full speed.
  alignas(4096) std::uint8_t block[2][kReverseTuning.block_bytes];
  alignas(4096) std::uint8_t staging[2][kReverseTuning.staging_bytes];
  char input_name[kNameCapacity];
  char output_name[kNameCapacity];
  ReverseJob job;
  std::atomic<bool> busy;  // claimed by a call
};

// Claims a free slot, waiting for one when every slot is taken.
ReverseSlot& ClaimReverseSlot();

// Gives the slot back and wakes a call waiting for one.
void ReleaseReverseSlot(ReverseSlot& slot);

// The slot's own buffers, as ReverseBuffers.
ReverseBuffers SlotBuffers(ReverseSlot& slot);

// The size of the output's units for frames of F bytes and staging buffers
// of staging_bytes: the largest power of two up to kReverseTuning.unit_bytes
// that leaves room for the two cut frames; 0 when not even one byte does.
std::uint64_t UnitBytesFor(std::uint32_t frame_bytes, std::size_t staging_bytes);

// Whether a second thread would make the output sooner, from what `threads`
// tells of the processors: two or more this process may keep busy, and
// fewer other threads ready to run than that.
bool WorkerWorthStarting(const ThreadOps& threads);

// Writes every frame of `task` (at least one) to the output after its header,
// through `job`, with units of `unit_bytes` (from UnitBytesFor) and blocks
// of at least one frame. A worker from `threads` shares the work when the
// output is worker_from_bytes or more, it is worth starting and the output
// takes writes at offsets. Results and what a failure leaves: the contract
// above.
std::int32_t WriteUnits(ReverseJob& job, const ReverseTask& task, const ReverseBuffers& buffers,
                        std::uint64_t unit_bytes, const ThreadOps& threads);

}  // namespace tarnwick
