// Fuzz targets: whole splits and restores while the medium misbehaves at
// points the input chooses. The program may fail in any of its ways, but when
// it says a set or a restore is complete, every byte must be where it
// belongs.
//
// Built three times from this file: quorvane_fuzz_split (QUORVANE_FAULT_MODE
// 1), quorvane_fuzz_restore (QUORVANE_FAULT_MODE 2) and quorvane_fuzz_split_fat
// (mode 1 on media that keep no quotas, as FAT: QUORVANE_KEEP_NO_QUOTAS, so
// that the chunks gather their writes and a refusal shows only when they go
// out).
//
// Split: the input gives a job of one to five files (contents drawn from a
// seed), the capacities of the empty disks (virtual disks around the 4712-byte
// boundary, a few blocks above it, or floppies), a fault schedule and the
// user's choices. The files are dropped on a real CMainDialog under the
// scripted host; the user picks the removable drive and answers every disk
// prompt by putting the next empty disk in. Afterwards the run must have
// ended, with the drop released once and no job left, and nothing but the
// disks may have changed. When the transcript shows "Copy Complete", the
// disks must pass the chain check below, and the restore engine, run on them
// by a user who puts in each disk by the number it was written as, must
// rebuild every file byte for byte.
//
// Restore: the input gives a job as above, which the harness lays out as a
// sound set of its own making, a fault schedule and the user's choices. The
// start file is dropped; the user picks the folder and answers every prompt
// with the disk it asks for. When the transcript shows "Quorvane Restore
// Complete..", every file must equal its source; otherwise every file the run
// finished before the fault must, and every other file of the set in the
// folder is a part of its source or the file that was there before. Nothing
// outside the chosen folder may change.
//
// In both: a completion shown after a commit that the medium refused is a
// finding too, whatever the bytes look like.
//
// A finding prints the transcript and aborts, which libFuzzer reports as a
// crash and keeps the input. QUORVANE_FUZZ_TRANSCRIPT=1 prints every run.
// -make_seeds=DIR writes the seed corpus.
//
// Input, little-endian:
//   options u8, capacity u8, variation u8, seed u8,
//   per file (count from the options): size class u8, size value u16,
//   then up to kMaxFaults faults: kind u8, argument u8, number u16.
#include "fuzz/FaultFuzzer.h"

using namespace faultfuzz;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzzsupport::g_targetName = kTargetName;
  fuzzsupport::Initialize(*argc, *argv, MakeTree, MakeSeeds);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in = Parse(data, size);
  CapSizes(&in);
  if (kSplitMode)
    RunSplit(in);
  else
    RunRestore(in);
  return 0;
}
