#pragma once
// The time-reversed copy of a WAV file: WAVReverse's front, over the reversal
// engine (reverse/reverse_engine.h).

#include <cstddef>
#include <cstdint>

#include "file_ops.h"
#include "reverse/reverse_engine.h"
#include "threads.h"

namespace tarnwick {

// Writes the 44-byte header of the input unchanged, then the input's frames in
// reverse order. Results as WAVReverse documents them; stack, memory and
// threads as the engine's contract states.
std::int32_t ReverseWavFile(const FileOps& files, const char16_t* input_path, const char16_t* output_path,
                            const ThreadOps& threads = NativeThreadOps());

// The same through the caller's buffers. Frames larger than block_bytes, or
// too large for a staging buffer to hold two of, are refused like frames of
// 0 bytes. Tests pass tiny buffers so that every block and unit edge is hit,
// and choose whether a worker shares the work.
std::int32_t ReverseWavFileWithBuffers(const FileOps& files, const char16_t* input_path, const char16_t* output_path,
                                       const ReverseBuffers& buffers, const ThreadOps& threads = NativeThreadOps());

}  // namespace tarnwick
