/*
 * Pins the 308-byte chunk file header down to single byte offsets, together with the format tag
 * check and the names of chunk files. One sample header and its hand-written byte image are the
 * shared fixtures: encoding the first must give the second, and reading the second must give the
 * first. The other tests disturb one of the two with stale bytes, full-width texts, short lengths
 * or extreme numbers, and check that neighbouring fields keep their values. A change to the layout
 * therefore has to be made in both fixtures and in the literal offsets used by the tests.
 */
#include "format/ChunkHeader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The start file of a two-file set written to drive A whose first file is
// C:\DATA\REPORT.DOC of 70000 bytes, set 513.
ChunkHeader ReportStartHeader() {
  ChunkHeader h;
  SetChunkHeaderTexts(&h, "C:\\DATA\\REPORT.DOC", "A:\\QV_00001.ZKV");
  h.diskNumber = 1;
  h.nextDiskNumber = 1;
  h.setId = 513;
  h.fileSize = 70000;
  h.fileCount = 2;
  h.fileIndex = 0;
  return h;
}

// The image is written out by hand, not taken from the encoder, so an error made alike in writing
// and reading still shows. Bytes not set here stay zero: text padding, the reserved bytes 286 to
// 297, the high bytes of small numbers and fileIndex at 306.
std::vector<BYTE> Expected() {
  std::vector<BYTE> b(308, 0);
  std::memcpy(&b[0], "QV1.01", 6);
  std::memcpy(&b[7], "C:\\DATA\\REPORT.DOC", 18);
  b[262] = 0x01;
  b[264] = 0x01;
  std::memcpy(&b[266], "A:\\QV_00001.ZKV", 15);
  // setId 513 is 0x0201, so the low byte 01 comes first and 02 follows.
  b[298] = 0x01;
  b[299] = 0x02;
  // fileSize 70000 is 0x00011170, stored as 70 11 01 00; the last byte, 303, is already zero.
  b[300] = 0x70;
  b[301] = 0x11;
  b[302] = 0x01;
  b[304] = 0x02;
  return b;
}

}  // namespace

TEST(ChunkHeader, StartFileOfReportSetIsLaidOutByteForByte) {
  BYTE out[kChunkHeaderSize];
  // A fill that is not zero exposes any byte the encoder leaves unwritten, padding included.
  std::memset(out, 0xCC, sizeof out);
  EncodeChunkHeader(ReportStartHeader(), out);
  std::vector<BYTE> expected = Expected();
  for (std::size_t i = 0; i < kChunkHeaderSize; ++i) EXPECT_EQ(out[i], expected[i]) << "byte " << i;
}

TEST(ChunkHeader, ReadBackGivesTheSameFields) {
  std::vector<BYTE> bytes = Expected();
  ChunkHeader h;
  ASSERT_EQ(ReadChunkHeader(bytes.data(), bytes.size(), &h), HeaderRead::Whole);
  EXPECT_STREQ(h.magic, "QV1.01");
  EXPECT_STREQ(h.sourcePath, "C:\\DATA\\REPORT.DOC");
  EXPECT_EQ(h.diskNumber, 1);
  EXPECT_EQ(h.nextDiskNumber, 1);
  EXPECT_STREQ(h.nextChunkPath, "A:\\QV_00001.ZKV");
  EXPECT_EQ(h.setId, 513);
  EXPECT_EQ(h.fileSize, 70000u);
  EXPECT_EQ(h.fileCount, 2);
  EXPECT_EQ(h.fileIndex, 0);
}

TEST(ChunkHeader, EndMarkAndLargeValuesAreLittleEndian) {
  ChunkHeader h = ReportStartHeader();
  h.nextDiskNumber = kEndMark;
  h.fileSize = 0xFFFFFFFF;
  // The two bytes differ, so a swapped order would be seen: 0x34 belongs at 262 and 0x12 at 263.
  h.diskNumber = 0x1234;
  BYTE out[kChunkHeaderSize];
  EncodeChunkHeader(h, out);
  EXPECT_EQ(out[262], 0x34);
  EXPECT_EQ(out[263], 0x12);
  EXPECT_EQ(out[264], 0xFF);
  EXPECT_EQ(out[265], 0xFF);
  for (int i = 300; i < 304; ++i) EXPECT_EQ(out[i], 0xFF);
}

TEST(ChunkHeader, BytesBehindTextAndReservedAreWrittenAsZero) {
  ChunkHeader h = ReportStartHeader();
  // Stale bytes behind the NUL of an in-memory field must not reach the disk.
  std::memset(h.sourcePath + 19, 'x', 50);
  std::memset(h.reserved, 0xAB, sizeof h.reserved);
  BYTE out[kChunkHeaderSize];
  EncodeChunkHeader(h, out);
  // The path has 18 characters from byte 7 on, so its NUL is byte 25 and the padding runs from 26
  // to 261.
  for (std::size_t i = 26; i < 262; ++i) ASSERT_EQ(out[i], 0) << "byte " << i;
  for (std::size_t i = 286; i < 298; ++i) ASSERT_EQ(out[i], 0) << "byte " << i;
}

TEST(ChunkHeader, TextFieldWithoutNulIsReadToItsWidthAndNoFurther) {
  std::vector<BYTE> bytes(308, 0);
  std::memset(&bytes[7], 'P', 255);   // sourcePath fills its whole width
  std::memset(&bytes[266], 'N', 20);  // so does nextChunkPath
  std::memset(&bytes[0], 'M', 7);     // and magic
  bytes[262] = 0x07;                  // the byte just behind sourcePath
  ChunkHeader h;
  ASSERT_EQ(ReadChunkHeader(bytes.data(), bytes.size(), &h), HeaderRead::Whole);
  EXPECT_EQ(std::string(h.sourcePath), std::string(255, 'P'));
  EXPECT_EQ(std::string(h.nextChunkPath), std::string(20, 'N'));
  EXPECT_EQ(std::string(h.magic), std::string(7, 'M'));
  // The byte right behind the full path still arrives as a number, so the text did not run into
  // it.
  EXPECT_EQ(h.diskNumber, 7);
}

TEST(ChunkHeader, BytesBehindNulAreNotRead) {
  std::vector<BYTE> bytes = Expected();
  // The NUL is at 7 + 18 = 25, which makes 26 the first byte behind it.
  bytes[8 + 18] = 'Z';  // garbage behind sourcePath's NUL
  ChunkHeader h;
  ASSERT_EQ(ReadChunkHeader(bytes.data(), bytes.size(), &h), HeaderRead::Whole);
  EXPECT_STREQ(h.sourcePath, "C:\\DATA\\REPORT.DOC");
}

TEST(ChunkHeader, ReadNeedsAllOfTheHeader) {
  std::vector<BYTE> bytes = Expected();
  bytes.resize(400, 0xEE);  // data behind the header
  const struct {
    std::size_t length;
    HeaderRead read;
  } cases[] = {{0, HeaderRead::Short},
               {6, HeaderRead::Short},
               {307, HeaderRead::Short},
               {308, HeaderRead::Whole},
               {400, HeaderRead::Whole}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    ChunkHeader h;
    // A value other than the 513 in the bytes, so an untouched header can be told from a filled
    // one.
    h.setId = 0x4242;
    EXPECT_EQ(ReadChunkHeader(bytes.data(), c.length, &h), c.read);
    EXPECT_EQ(h.setId, c.read == HeaderRead::Whole
                           ? 513
                           : 0x4242);  // a short read leaves the header as it was
  }
}

TEST(ChunkHeader, TextsFilledThroughTheFormatLeaveNoStaleBytes) {
  ChunkHeader h = ReportStartHeader();
  // Fills every text field to its last byte, leaving no NUL, so the call below has to set the tag
  // and all terminators itself.
  std::memset(h.magic, 'm', sizeof h.magic);
  std::memset(h.sourcePath, 's', sizeof h.sourcePath);
  std::memset(h.nextChunkPath, 'n', sizeof h.nextChunkPath);
  SetChunkHeaderTexts(&h, "C:\\DATA\\REPORT.DOC", "A:\\QV_00001.ZKV");
  BYTE out[kChunkHeaderSize];
  EncodeChunkHeader(h, out);
  EXPECT_EQ(std::vector<BYTE>(out, out + kChunkHeaderSize), Expected());
  // In memory the field has one byte more than its width on disk, kept for the NUL of a path that
  // fills it.
  EXPECT_EQ(h.sourcePath[kSourcePathBytes], '\0');

  // A header's own text may be given back to it.
  SetChunkHeaderTexts(&h, h.sourcePath, "A:\\QV_00002.ZKV");
  // Source and target are the same buffer here, so clearing the field before copying from it would
  // lose the path.
  EXPECT_STREQ(h.sourcePath, "C:\\DATA\\REPORT.DOC");
  EXPECT_STREQ(h.nextChunkPath, "A:\\QV_00002.ZKV");
}

TEST(ChunkHeader, TextsLongerThanTheirFieldsAreCutAtTheWidth) {
  ChunkHeader h = ReportStartHeader();
  SetChunkHeaderTexts(&h, std::string(300, 'P').c_str(), std::string(30, 'N').c_str());
  EXPECT_EQ(std::string(h.sourcePath), std::string(255, 'P'));
  EXPECT_EQ(std::string(h.nextChunkPath), std::string(20, 'N'));
  BYTE out[kChunkHeaderSize];
  EncodeChunkHeader(h, out);
  // A text of full width has no NUL on disk, so it is compared by length.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out + 7), 255), std::string(255, 'P'));
  EXPECT_EQ(out[262], 0x01);  // diskNumber, untouched
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out + 266), 20), std::string(20, 'N'));
  EXPECT_EQ(out[286], 0x00);  // reserved, untouched
}

TEST(ChunkHeader, FormatTagIsTheFirstSixBytesOnly) {
  struct Case {
    std::string bytes;
    bool chunk;
  } cases[] = {
      {std::string("QV1.01\0", 7), true},
      {"QV1.01X and more", true},  // the seventh byte is not tested
      {"QV1.01", true},
      {"QV1.0", false},  // shorter than six bytes
      {"", false},
      {"qv1.01", false},
      {"XQV1.01", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsChunkFileStart(reinterpret_cast<const BYTE*>(c.bytes.data()), c.bytes.size()),
              c.chunk)
        << c.bytes;
}

TEST(ChunkName, Table) {
  struct Case {
    char drive;
    WORD sequence;
    const char* path;
  } cases[] = {
      {'a', 0, "A:\\QV_START.ZKV"},     {'A', 1, "A:\\QV_00001.ZKV"},
      {'B', 12345, "B:\\QV_12345.ZKV"}, {'A', 65535, "A:\\QV_65535.ZKV"},
      {'z', 7, "Z:\\QV_00007.ZKV"},
  };
  for (const Case& c : cases) {
    char path[kChunkPathBytes];
    // Without this fill a missing terminator could go unnoticed behind a zero that happened to be
    // there.
    std::memset(path, 'x', sizeof path);
    MakeChunkName(c.drive, c.sequence, path);
    EXPECT_STREQ(path, c.path);
    // Sequence 0 gives START and the others five digits padded with zeros, so each name has 3 + 8
    // + 4 = 15 characters, up to 65535, the largest WORD.
    EXPECT_EQ(std::strlen(path), 15u);
  }
}
