#include <condition_variable>
#include <mutex>

#include "reverse_engine.h"

namespace tarnwick {
namespace {

ReverseSlot g_slots[kReverseTuning.slots];

// A call that finds every slot taken sleeps on this until one is given back.
// Slots are rarely all taken, so the lock is only for that wait.
std::mutex g_lock;
std::condition_variable g_released;

ReverseSlot* TryClaim() {
  for (ReverseSlot& slot : g_slots) {
    if (!slot.busy.load(std::memory_order_relaxed) && !slot.busy.exchange(true, std::memory_order_acquire)) {
      return &slot;
    }
  }
  return nullptr;
}

}  // namespace

ReverseSlot& ClaimReverseSlot() {
  if (ReverseSlot* slot = TryClaim()) return *slot;
  std::unique_lock<std::mutex> hold(g_lock);
  ReverseSlot* slot = nullptr;
  g_released.wait(hold, [&slot] { return (slot = TryClaim()) != nullptr; });
  return *slot;
}

// The lock is taken after the slot is given back: a waiter has then either
// not yet looked at the slots, or is asleep and is woken.
void ReleaseReverseSlot(ReverseSlot& slot) {
  slot.busy.store(false, std::memory_order_release);
  { const std::lock_guard<std::mutex> hold(g_lock); }
  g_released.notify_all();
}

ReverseBuffers SlotBuffers(ReverseSlot& slot) {
  return {{slot.block[0], slot.block[1]},
          {slot.staging[0], slot.staging[1]},
          kReverseTuning.block_bytes,
          kReverseTuning.staging_bytes,
          kReverseTuning.worker_from_bytes};
}

}  // namespace tarnwick
