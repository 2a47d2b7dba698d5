// The fault fuzz targets' seed corpus.
#include "fuzz/FaultFuzzer.h"

namespace faultfuzz {

// Needs one to five sizes. The file count in the options is set from the list, whatever the caller
// passed there, so that Parse reads as many files as Encode writes; `sizes` stays empty, as Encode
// does not use it.
Input Job1(std::uint8_t options, std::initializer_list<std::pair<std::uint8_t, WORD>> sizes) {
  Input in;
  in.options = static_cast<std::uint8_t>((options & ~kOptFiles) | ((sizes.size() - 1) & kOptFiles));
  for (const auto& s : sizes) in.sizeCodes.push_back(s);
  return in;
}

// Works on a copy, so one job can serve many seeds.
Input With(Input in, std::uint8_t capacity, std::uint8_t variation, std::vector<Fault> faults) {
  in.capacity = capacity;
  in.variation = variation;
  in.faults = std::move(faults);
  return in;
}

std::map<std::string, std::string> MakeSeeds() {
  std::map<std::string, Input> seeds;
  // Jobs: one small file; an empty file and whole blocks; five files of mixed
  // sizes; one large file.
  Input small = Job1(0, {{7, 9000}});
  // The sizes are 0, 8192 and 3 * 4096 - 1 = 12287 bytes.
  Input blocks = Job1(0, {{0, 0}, {2, 2}, {4, 3}});
  // The sizes are 10, 5000, 4096, 4097 and 11980 bytes, 25183 in all.
  Input five = Job1(4, {{0, 10}, {7, 5000}, {2, 1}, {5, 1}, {6, 2}});
  // Class 15 multiplies by 5, which makes 300000 bytes.
  Input large = Job1(0, {{15, 60000}});
  // Each build makes only its own seeds, because the same kind number means another fault in the
  // other target. Names may therefore recur in both branches, but within one branch a repeated
  // name would replace the earlier seed.
  if (kSplitMode) {
    seeds["one-file-floppy"] = With(Job1(0x80, {{7, 9000}}), 0, 0, {});
    seeds["blocks-near-boundary"] = With(blocks, 17, 0, {});
    seeds["five-files-mixed-disks"] =
        With(Job1(0xC4, {{0, 10}, {7, 5000}, {2, 1}, {5, 1}, {6, 2}}), 3, 5, {});
    seeds["large-small-disks"] = With(Job1(0x40, {{15, 60000}}), 20, 1, {});
    seeds["drive-b-runs-from-disk"] =
        With(Job1(kOptDriveB | kOptRunsFromDisk, {{7, 9000}}), 20, 0, {});
    seeds["dropped-twice"] = With(Job1(kOptDropTwice, {{7, 12000}, {0, 5}}), 7, 3, {});
    seeds["quota-on-disk-2"] = With(small, 20, 0, {{kSfRefuseNoRoom, 1, 700}});
    seeds["io-on-disk-1"] = With(small, 20, 0, {{kSfRefuseIo, 0, 3000}});
    seeds["largest-size-at-pump"] = With(Job1(0x40, {{7, 9000}}), 20, 0, {{kSfRefuseTooBig, 8, 0}});
    seeds["commit-fails-disk-2"] = With(small, 20, 0, {{kSfCommitFails, 1, 0}});
    seeds["source-read-error"] = With(small, 20, 0, {{kSfSourceReadError, 0, 5000}});
    seeds["pulled-out-at-pump"] = With(small, 20, 0, {{kSfYankOut, 0, 1}});
    seeds["swapped-at-pump"] = With(small, 20, 0, {{kSfYankSwap, 0, 2}});
    seeds["prompt-empty-drive"] = With(small, 20, 0, {{kSfPromptOut, 1, 0}});
    seeds["prompt-previous-disk"] = With(small, 20, 0, {{kSfPromptPrevious, 1, 0}});
    seeds["prompt-foreign-disk"] = With(small, 20, 0, {{kSfPromptForeign, 0, 0}});
    seeds["exit-at-pump"] = With(small, 20, 0, {{kSfExit, 0, 1}});
    seeds["cancel-second-box"] = With(small, 20, 0, {{kSfCancel, 1, 0}});
    seeds["quota-at-pump"] = With(five, 20, 0, {{kSfPumpRefuse, 4 * 3, 3}});
    seeds["commit-at-pump"] = With(five, 20, 0, {{kSfPumpCommit, 0, 4}});
    seeds["program-read-error"] = With(small, 20, 0, {{kSfProgramReadError, 0, 500}});
    seeds["chunk-name-taken"] = With(five, 20, 0, {{kSfChunkNameTaken, 0, 1}});
    seeds["source-locked-at-pump"] = With(small, 20, 0, {{kSfSourceLocked, 0, 1}});
  } else {
    // The smallest room, raised by LayOutSet to 95 bytes, gives a chain of 95 disks.
    seeds["one-file"] = With(small, 0, 0, {});
    // A room of 4113 bytes gives five disks. The empty file and 4113 bytes of the second share
    // disk 1; disk 2 takes its last 4079 bytes and the first 34 of the third file.
    seeds["blocks-spanning"] = With(blocks, 16, 0, {});
    seeds["five-files-prompt-each"] =
        With(Job1(kOptPromptEach, {{0, 10}, {7, 5000}, {2, 1}, {5, 1}, {6, 2}}), 20, 3, {});
    // The high bit of the variation gives large disks: 11529 * 16 = 184464 bytes, so the file
    // spans two.
    seeds["large"] = With(large, 200, 0x80, {});
    seeds["drive-b-existing"] = With(Job1(kOptDriveB | kOptExisting, {{7, 9000}}), 15, 0, {});
    seeds["existing-read-only"] =
        With(Job1(kOptExisting | kOptExistingReadOnly, {{7, 3000}, {0, 5}}), 15, 0, {});
    // The destination gets a capacity of 4608, beside files of 9000 and 3000 bytes.
    seeds["small-destination"] = With(Job1(kOptSmallDest, {{7, 9000}, {7, 3000}}), 15, 7, {});
    seeds["quota-in-folder"] = With(small, 15, 0, {{kRfRefuseNoRoom, 0, 5000}});
    seeds["io-in-folder"] = With(five, 15, 0, {{kRfRefuseIo, 0, 4000}});
    // At the first pump, 8 * 64 = 512 more bytes are allowed.
    seeds["largest-size-at-pump"] = With(small, 15, 0, {{kRfRefuseTooBig, 8, 0}});
    // The odd argument fails commits from the start; the even one in the next seed waits until
    // pump 4.
    seeds["commit-fails"] = With(five, 15, 0, {{kRfCommitFails, 1, 0}});
    seeds["commit-fails-at-pump"] = With(five, 15, 0, {{kRfCommitFails, 0, 3}});
    // Byte 400 of the second chunk lies past the header, 92 bytes into its data.
    seeds["chunk-read-error"] = With(small, 15, 0, {{kRfChunkReadError, 1, 400}});
    seeds["prompt-empty-drive"] = With(small, 15, 0, {{kRfPromptOut, 0, 0}});
    seeds["prompt-wrong-disk"] = With(small, 15, 0, {{kRfPromptWrong, 0, 0}});
    seeds["prompt-foreign-disk"] = With(small, 15, 0, {{kRfPromptForeign, 0, 0}});
    seeds["exit-at-pump"] = With(small, 15, 0, {{kRfExit, 0, 2}});
    // Argument 0 stands for the first box.
    seeds["cancel-overwrite"] = With(Job1(kOptExisting, {{7, 9000}}), 15, 0, {{kRfCancel, 0, 0}});
    seeds["quota-at-pump"] = With(five, 15, 0, {{kRfPumpRefuse, 4 * 2, 2}});
  }
  std::map<std::string, std::string> encoded;
  // Every kind above is below its target's number of kinds, so Parse reads it back unchanged.
  for (const auto& [name, in] : seeds) encoded[name] = Encode(in);
  return encoded;
}

}  // namespace faultfuzz
