// Media whose writes were refused for lack of room or by failing: they read
// as full until their drive holds another medium, a file on them that this
// program did not create is removed, or they read more free than at the
// first measurement after the refusal (room made by the user, in the file
// manager, say). And the files this program created, since taking one of
// them off a medium gives back only room that the refusal already counted.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

struct FullMedium {
  std::uint64_t medium = 0;
  std::string root;
  bool measured = false;
  std::uint64_t freeWhenMeasured = 0;
};

FullMedium* FindFull(std::uint64_t medium, const std::string& root);
void MarkFull(std::uint64_t medium, const std::string& root);
void ForgetFull(std::uint64_t medium, const std::string& root);

// The free space measured now on a medium, as the full mark lets it read.
std::uint64_t FreeAsMarked(std::uint64_t medium, const std::string& root, std::uint64_t bytes);

// Files this program created, by host path, device and inode (all three,
// since an inode number comes back once a file is deleted behind the
// program's back).
void NoteCreated(const std::string& host, dev_t device, ino_t inode);
// Forgets it; true when it was one of them.
bool ForgetCreated(const std::string& host, dev_t device, ino_t inode);
