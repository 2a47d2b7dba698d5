/*
 * Runs DOS wildcard searches over a small host folder tree and compares names, attributes and
 * order in one go. Walk follows a search from findfirst through findnext to its end and flattens
 * the hits into one string, which a table of patterns and masks is checked against. The last test
 * calls the search functions directly, to check sizes, long names and searches that are closed or
 * restarted before their end.
 */
#include <string>
#include <vector>

#include "platform/disk/Dos.h"
#include "support/DiskTest.h"

namespace {

// Every entry of a search as "NAME:attrib" in hex, in the order found.
std::string Walk(const char* pattern, unsigned mask) {
  std::string out;
  dos::find_t entry;
  // Zero means an entry was filled in. A findfirst without a match skips the loop, and the record
  // must then hold no search either.
  for (unsigned r = dos::_dos_findfirst(pattern, mask, &entry); r == 0;
       r = dos::_dos_findnext(&entry)) {
    char item[300];
    // A name of 255 characters with its space, colon, two digits and null takes 260 bytes, so 300
    // is enough.
    std::snprintf(item, sizeof item, "%s%s:%02x", out.empty() ? "" : " ", entry.name, entry.attrib);
    out += item;
  }
  EXPECT_EQ(entry.search, nullptr) << "the last findnext frees the search";
  return out;
}

}  // namespace

class FileSearchTest : public DiskTest {
 protected:
  void SetUp() override {
    DiskTest::SetUp();
    MakeFolder("a");
    MakeFile("a/FILE.TXT", "12345");
    MakeFile("a/RO.TXT", "", 0444);
    MakeFile("a/.hidden", "");
    MakeFolder("a/SUB");
    MakeFolder("a/.hdir");
    MakeFolder("a/rodir", 0555);
    MakeFile("a/SUB/x.dat", "");
    MakeFile("a/SUB/NOEXT", "");
    MakeFile("a/SUB/back\\slash", "");  // no DOS path reaches it
    Drives("A=removable:{}/a;B=removable:");
  }
};

TEST_F(FileSearchTest, AttributesAndMask) {
  struct Case {
    const char* pattern;
    unsigned mask;
    const char* found;
  };
  // The mask adds kinds to plain files: 0x10 folders, 0x02 hidden names. Read-only files (01) are
  // listed under any mask here. An entry needs all its kinds allowed, so .hdir (10 + 02) appears
  // under 0x12 but not under 0x10.
  const Case cases[] = {
      {"A:\\*.*", 0x00, "FILE.TXT:00 RO.TXT:01"},
      {"A:\\*.*", 0x10, "FILE.TXT:00 RO.TXT:01 SUB:10 rodir:11"},
      {"A:\\*.*", 0x02, ".hidden:02 FILE.TXT:00 RO.TXT:01"},
      {"A:\\*.*", 0x12, ".hdir:12 .hidden:02 FILE.TXT:00 RO.TXT:01 SUB:10 rodir:11"},
      {"A:\\SUB\\*.*", 0x10, ".:10 ..:10 NOEXT:00 x.dat:00"},  // "." and ".." below the root
      {"A:\\SUB\\*.*", 0x00, "NOEXT:00 x.dat:00"},
      {"A:\\rodir\\*.*", 0x10, ".:10 ..:10"},  // whatever the folders' own bits
      {"a:\\sub\\X.*", 0x00, "x.dat:00"},
      {"A:\\SUB\\noext.*", 0x00, "NOEXT:00"},
      {"A:\\*.txt", 0x10, "FILE.TXT:00 RO.TXT:01"},
      {"A:\\?ILE.TXT", 0x00, "FILE.TXT:00"},
      {"A:\\??.TXT", 0x00, "RO.TXT:01"},
      {"A:\\sub", 0x10, "SUB:10"},
      {"A:*.TXT", 0x00, "FILE.TXT:00 RO.TXT:01"},
      {"A:\\NONE\\*.*", 0x10, ""},
      {"A:\\*.ZKV", 0x10, ""},
      {"B:\\*.*", 0x10, ""},  // no medium
      {"Q:\\*.*", 0x10, ""},
      {"A:\\..\\*.*", 0x10, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Walk(c.pattern, c.mask), c.found) << c.pattern << " mask " << c.mask;
}

TEST_F(FileSearchTest, LongNamesSizesAndEarlyEnd) {
  std::string longName(255, 'n');
  MakeFile("a/SUB/" + longName, "abc");
  // Two n's are needed: matching ignores case, so "n*" would find NOEXT as well.
  EXPECT_EQ(Walk("A:\\SUB\\nn*", 0), longName + ":00");

  dos::find_t entry;
  ASSERT_EQ(dos::_dos_findfirst("A:\\FILE.TXT", 0, &entry), 0u);
  EXPECT_EQ(entry.size, 5u);
  EXPECT_STREQ(entry.name, "FILE.TXT");
  dos::_dos_findclose(&entry);
  dos::_dos_findclose(&entry);  // safe twice
  EXPECT_NE(dos::_dos_findnext(&entry), 0u);

  // A new search on the same record ends the old one.
  ASSERT_EQ(dos::_dos_findfirst("A:\\*.*", 0x10, &entry), 0u);
  ASSERT_EQ(dos::_dos_findfirst("A:\\SUB\\*.*", 0x10, &entry), 0u);
  EXPECT_STREQ(entry.name, ".");
  dos::_dos_findclose(&entry);
}
