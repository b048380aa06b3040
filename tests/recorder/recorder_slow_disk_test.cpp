// The recorder over the real capture layer and a disk that now and then takes
// its time: every block is synced on the capture thread, so while a sync waits
// nobody reads the device, and its ring must hold the sound meanwhile. The
// device is the tests' hardware-like one, which overruns like a sound card and
// whose every sample is known, so a lost sample shows as a jump in the ramp.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "recorder.h"
#include "recording_format.h"
#include "tarnwick.h"
#include "virtual_audio_env.h"

namespace tarnwick::test {
namespace {

using namespace std::chrono_literals;

std::atomic<int> g_syncs{0};

// Start's sync comes first; then one per block. The second block's takes 2 s.
bool SlowSync(FileHandle file) {
  if (++g_syncs == 3) std::this_thread::sleep_for(2s);
  return NativeFileOps().sync(file);
}

TEST(RecorderSlowDisk, ASyncOfTwoSecondsLosesNoSample) {
  AlsaConfigOverride device(PacedDevice(""));
  TempDir dir;
  FileOps files = NativeFileOps();
  files.sync = SlowSync;
  ASSERT_EQ(StartRecording(files, NativeCaptureOps(), Utf16(dir.File("rec.wav")).c_str()), TARNWICK_DONE);
  std::this_thread::sleep_for(6500ms);
  const std::int32_t seconds = StopRecording();
  EXPECT_GE(g_syncs.load(), 4) << "the slow sync came while recording";
  EXPECT_GE(seconds, 6);
  ExpectRampThenSilence(ReadFile(dir.File("rec.wav")));
}

}  // namespace
}  // namespace tarnwick::test
