// Chooses the kernel: the best level the CPU runs, or less when a test asks.

#include "reverse_kernels.h"

#include <atomic>

#include "reverse_kernels_neon.h"
#include "reverse_kernels_portable.h"
#include "reverse_kernels_x86.h"

namespace tarnwick {
namespace {

// Tries features from the widest down. kAvx512 needs both VBMI and BW, the set that ReverseAvx512
// is compiled for.
KernelLevel DetectKernelLevel() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512bw")) return KernelLevel::kAvx512;
  if (__builtin_cpu_supports("avx2")) return KernelLevel::kAvx2;
  if (__builtin_cpu_supports("ssse3")) return KernelLevel::kSsse3;
  if (__builtin_cpu_supports("sse2")) return KernelLevel::kSse2;
#elif defined(__aarch64__)
  return KernelLevel::kNeon;
#endif
  return KernelLevel::kPortable;
}

// No cap until LimitKernelLevel lowers it. Relaxed ordering is enough because the value guards no
// other data.
std::atomic<KernelLevel> g_limit{kTopKernelLevel};

}  // namespace

KernelLevel BestKernelLevel() {
  // Detection runs once, on the first call; the language makes that first initialization
  // thread-safe.
  static const KernelLevel best = DetectKernelLevel();
  return best;
}

void LimitKernelLevel(KernelLevel level) { g_limit.store(level, std::memory_order_relaxed); }

void ReverseCopyFrames(std::uint8_t* dst, const std::uint8_t* src, std::size_t frames, std::uint32_t frame_bytes) {
#if defined(__x86_64__) || defined(__i386__)
  const KernelLevel limit = g_limit.load(std::memory_order_relaxed);
  // Takes the lower of the cap and the CPU's best. For example, a kAvx2 cap on an AVX-512 machine
  // gives kAvx2.
  const KernelLevel level = limit < BestKernelLevel() ? limit : BestKernelLevel();
  // A kernel returns false for frame sizes it lacks, so the chain drops a level. For example,
  // 40-byte frames fail every vector kernel and end in the portable one.
  if (level >= KernelLevel::kAvx512 && kernels::ReverseCopyAvx512(dst, src, frames, frame_bytes)) return;
  if (level >= KernelLevel::kAvx2 && kernels::ReverseCopyAvx2(dst, src, frames, frame_bytes)) return;
  if (level >= KernelLevel::kSsse3 && kernels::ReverseCopySsse3(dst, src, frames, frame_bytes)) return;
  if (level >= KernelLevel::kSse2 && kernels::ReverseCopySse2(dst, src, frames, frame_bytes)) return;
#elif defined(__aarch64__)
  // On AArch64 the best level is always kNeon, so only the cap is checked.
  if (g_limit.load(std::memory_order_relaxed) >= KernelLevel::kNeon &&
      kernels::ReverseCopyNeon(dst, src, frames, frame_bytes)) {
    return;
  }
#endif
  kernels::ReverseCopyPortable(dst, src, frames, frame_bytes);
}

}  // namespace tarnwick
