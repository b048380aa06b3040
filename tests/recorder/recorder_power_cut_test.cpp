// What a power cut may leave of a recording, as a crash-test file system under
// a database models it: the files are the native ones, and beside them a log
// of every write, cut and sync. At each point of the recording a cut may come,
// the disk holds everything written before the last sync, and of what came
// after any part: each later write whole, not at all, or torn at a 512-byte
// sector. Every such disk must hold a valid recording whose header claims
// only recorded sound that is there, at most 2 blocks short of what was
// captured, and exactly what Stop returned once Stop has returned.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "recorder.h"
#include "recording_format.h"
#include "scripted_capture.h"
#include "temp_dir.h"
#include "wav_bytes.h"

namespace tarnwick::test {
namespace {

struct Op {
  enum Kind { kWrite, kTruncate, kSync, kSyncFolder } kind;
  std::uint64_t at;  // where a write goes; the size a cut leaves
  Bytes data;
};
std::vector<Op> g_log;

const FileOps& Real() { return NativeFileOps(); }
CreateResult Create(const char* name, FileHandle keep, FileHandle* file) {
  g_log.push_back({Op::kTruncate, 0, {}});
  return Real().create(name, keep, file);
}
bool WriteAt(FileHandle file, std::uint64_t at, const void* buffer, std::size_t n) {
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  g_log.push_back({Op::kWrite, at, Bytes(bytes, bytes + n)});
  return Real().write_at(file, at, buffer, n);
}
bool Truncate(FileHandle file, std::uint64_t bytes) {
  g_log.push_back({Op::kTruncate, bytes, {}});
  return Real().truncate(file, bytes);
}
bool Sync(FileHandle file) {
  g_log.push_back({Op::kSync, 0, {}});
  return Real().sync(file);
}
bool SyncFolder(const char* name) {
  g_log.push_back({Op::kSyncFolder, 0, {}});
  return Real().sync_folder(name);
}
const FileOps kLogged = {Real().open_read,
                         Create,
                         Real().read,
                         Real().read_at,
                         Real().write,
                         WriteAt,
                         Real().size,
                         Truncate,
                         Real().reserve,
                         Sync,
                         SyncFolder,
                         Real().close,
                         Real().zero_fills_gap_before_write};

void Apply(const Op& op, Bytes& disk, std::uint64_t end) {
  if (op.kind == Op::kTruncate) disk.resize(static_cast<std::size_t>(op.at));
  if (op.kind != Op::kWrite) return;
  if (disk.size() < end) disk.resize(static_cast<std::size_t>(end));
  std::copy(op.data.begin(), op.data.begin() + static_cast<std::ptrdiff_t>(end - op.at),
            disk.begin() + static_cast<std::ptrdiff_t>(op.at));
}

// Calls `check` with every disk that `pending` (each whole, not at all, or
// torn at a sector) may have made of `disk`.
void EachDisk(const Bytes& disk, const std::vector<const Op*>& pending, std::size_t next,
              const std::function<void(const Bytes&)>& check) {
  if (next == pending.size()) return check(disk);
  const Op& op = *pending[next];
  EachDisk(disk, pending, next + 1, check);
  std::vector<std::uint64_t> ends{op.at + op.data.size()};
  for (std::uint64_t end = (op.at / 512 + 1) * 512; op.kind == Op::kWrite && end < ends[0]; end += 512) {
    ends.push_back(end);
  }
  for (const std::uint64_t end : ends) {
    Bytes torn = disk;
    Apply(op, torn, end);
    EachDisk(torn, pending, next + 1, check);
  }
}

std::uint32_t U32At(const Bytes& file, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(file[at + i]) << (8 * i);
  return value;
}

TEST(RecorderPowerCut, EveryDiskAPowerCutMayLeaveHoldsTheRecordingUpToTwoBlocksBack) {
  TempDir dir;
  const std::string path = dir.File("rec.wav");
  ResetDevice();
  Device().filled_at_stop = 5000;
  g_log.clear();
  ASSERT_EQ(StartRecording(kLogged, ScriptedCaptureOps(), Utf16(path).c_str()), 999);
  const std::size_t started = g_log.size();
  for (int i = 0; i < 4; ++i) DeliverBuffer(kBlockBytes);
  const std::int32_t seconds = StopRecording();
  ASSERT_EQ(seconds, 5);
  const Bytes recorded = ReadFile(path);

  int disks = 0;
  for (std::size_t cut = 0; cut <= g_log.size(); ++cut) {
    std::size_t synced = 0;
    bool named = false;
    std::int32_t captured = 0;
    for (std::size_t i = 0; i < cut; ++i) {
      if (g_log[i].kind == Op::kSync) synced = i + 1;
      named |= g_log[i].kind == Op::kSyncFolder;
      captured += g_log[i].kind == Op::kWrite && g_log[i].at >= kWavHeaderBytes ? 1 : 0;
    }
    Bytes disk;
    std::vector<const Op*> pending;
    for (std::size_t i = 0; i < cut; ++i) {
      if (i < synced) {
        Apply(g_log[i], disk, g_log[i].at + g_log[i].data.size());
      } else if (g_log[i].kind == Op::kWrite || g_log[i].kind == Op::kTruncate) {
        pending.push_back(&g_log[i]);
      }
    }
    const std::string what = "cut before step " + std::to_string(cut) + " of " + std::to_string(g_log.size());
    EXPECT_TRUE(named || cut < started) << what << ": Start returned, the name may be lost";
    EachDisk(disk, pending, 0, [&](const Bytes& file) {
      ++disks;
      if (cut < started && file.size() < kWavHeaderBytes) return;  // Start had not returned
      ASSERT_GE(file.size(), kWavHeaderBytes) << what;
      const std::uint32_t data = U32At(file, 40);
      EXPECT_TRUE(std::equal(file.begin(), file.begin() + kWavHeaderBytes, MakeWav(1, 16, 8000, Bytes(data)).begin()))
          << what << ": not the header of " << data << " bytes";
      ASSERT_EQ(data % kBlockBytes, 0u) << what;
      ASSERT_LE(kWavHeaderBytes + data, file.size()) << what << ": claims sound that is not there";
      const auto claimed = static_cast<std::int32_t>(data / kBlockBytes);
      EXPECT_LE(claimed, captured) << what;
      const auto sound = static_cast<std::ptrdiff_t>(data);
      EXPECT_TRUE(std::equal(file.begin() + kWavHeaderBytes, file.begin() + kWavHeaderBytes + sound,
                             recorded.begin() + kWavHeaderBytes))
          << what << ": claims sound that was not recorded";
      if (cut >= started) {
        EXPECT_GE(claimed, captured - 2) << what << ": more than 2 blocks lost";
      }
      if (cut == g_log.size()) {
        EXPECT_EQ(claimed, seconds) << what << ": Stop had returned";
      }
    });
    if (::testing::Test::HasFailure()) return;
  }
  EXPECT_GT(disks, 100) << "torn writes tried";
}

}  // namespace
}  // namespace tarnwick::test
