/*
 * Builds archives in memory with ArchiveBuilder, parses them and compares lookups, sizes and
 * extracted bytes with what was put in. Well-formed images go through the Parsed helper; the
 * malformed ones of the rejection test go straight to ParseArchiveImage, which also gives a
 * reason. Several of those are a good image with directorySize, the big-endian word at offset 4,
 * overwritten. A directory points into its image, so each test keeps the image vector in scope
 * while it uses the directory.
 */
#include "title/files/archive.h"

#include <gtest/gtest.h>

#include <cstring>

#include "testing/archive/archive_builder.h"

namespace title::files {
namespace {

using test::archive::ArchiveBuilder;
using test::archive::PatternBytes;

std::vector<uint8_t> Text(const std::string& s) { return {s.begin(), s.end()}; }

// Parses on construction and keeps the return value beside the directory. dir points into the
// vector passed in, so that vector must outlive this object.
struct Parsed {
  ArchiveDirectory dir;
  uint32_t result = 0;
  explicit Parsed(const std::vector<uint8_t>& image) {
    InitFileList(&dir);
    result = ParseArchiveDirectory(&dir, image.data(), static_cast<uint32_t>(image.size()));
  }
};

TEST(Archive, ParsesBothKindsWithLongNamesAndOddOffsets) {
  // 127 characters and a NUL fill the 128-byte name field exactly: the longest name that fits.
  std::string long_name(127, 'n');
  for (bool compressed : {false, true}) {
    ArchiveBuilder b(compressed);
    b.HeaderWord(0xCAFEF00D).AddStored(long_name, Text("first")).Gap(3)
        .AddStored("b.bin", Text("second")).Gap(1);
    if (compressed) b.AddGzip("c.gz", PatternBytes(10000)).At(20001);
    std::vector<uint8_t> image = b.Build();
    Parsed p(image);
    ASSERT_EQ(p.result, 1u) << compressed;
    EXPECT_EQ(p.dir.headerWord, 0xCAFEF00Du);
    ASSERT_EQ(GetArchiveEntryCount(&p.dir), compressed ? 3 : 2);
    EXPECT_EQ(FindArchiveEntry(&p.dir, long_name.c_str()), 0);
    EXPECT_EQ(FindArchiveEntry(&p.dir, "B.BIN"), -1);  // names match byte for byte
    int32_t i = FindArchiveEntry(&p.dir, "b.bin");
    ASSERT_EQ(i, 1);
    EXPECT_EQ(GetArchiveEntryOffset(&p.dir, i), b.entries()[1].offset);
    // Entry 1 starts after the 5 bytes of "first" and 1 byte of gap. With entry 0 at 163, say, it
    // is at 169, and both sides give 1.
    EXPECT_EQ(GetArchiveEntryOffset(&p.dir, i) % 4, (b.entries()[0].offset + 5 + 1) % 4);
    EXPECT_EQ(GetArchiveEntryUnpackedSize(&p.dir, i), 0u);
    std::vector<uint8_t> out(GetArchiveEntryDeliveredSize(&p.dir, i));
    ASSERT_EQ(ExtractArchiveEntry(&p.dir, out.data(), i), 1u);
    EXPECT_EQ(out, Text("second"));
    if (compressed) {
      EXPECT_EQ(GetArchiveEntryOffset(&p.dir, 2), 20001u);
      std::vector<uint8_t> big(GetArchiveEntryDeliveredSize(&p.dir, 2));
      ASSERT_EQ(big.size(), 10000u);
      ASSERT_EQ(ExtractArchiveEntry(&p.dir, big.data(), 2), 1u);
      EXPECT_EQ(big, PatternBytes(10000));
    }
  }
}

TEST(Archive, EmptyDirectoryAndRepeatedParses) {
  // directorySize 4 covers the header word alone: the directory ends at 8 + 4 = 12, the image's
  // length, with no room for a record.
  std::vector<uint8_t> empty = {'F', 'A', 'r', 'c', 0, 0, 0, 4, 0, 0, 0, 0};
  Parsed p(empty);
  EXPECT_EQ(p.result, 1u);
  EXPECT_TRUE(IsArchiveLoaded(&p.dir));
  EXPECT_EQ(GetArchiveEntryCount(&p.dir), 0);
  EXPECT_EQ(FindArchiveEntry(&p.dir, "x"), -1);

  std::vector<uint8_t> good = ArchiveBuilder().AddStored("a", Text("aa")).Build();
  ASSERT_EQ(ParseArchiveDirectory(&p.dir, good.data(), static_cast<uint32_t>(good.size())), 1u);
  EXPECT_EQ(ParseArchiveDirectory(&p.dir, nullptr, 0), 0u);  // null image: untouched
  EXPECT_EQ(GetArchiveEntryCount(&p.dir), 1);
  std::vector<uint8_t> bad = good;
  // The magic becomes "FArx", which is neither kind.
  bad[3] = 'x';
  EXPECT_EQ(ParseArchiveDirectory(&p.dir, bad.data(), static_cast<uint32_t>(bad.size())), 0u);
  EXPECT_TRUE(IsArchiveLoaded(&p.dir));  // holds the image, no entries
  EXPECT_EQ(GetArchiveEntryCount(&p.dir), 0);
  ClearFileList(&p.dir);
  EXPECT_FALSE(IsArchiveLoaded(&p.dir));
}

TEST(Archive, RejectsEveryTruncatedOrMalformedImage) {
  ArchiveBuilder b;
  b.AddStored("first.bin", Text("12345")).AddGzip("second.gz", PatternBytes(300));
  std::vector<uint8_t> image = b.Build();
  // Every image cut inside the header or the directory is rejected with no entries.
  for (uint32_t n = 0; n < b.DirectoryEnd(); ++n) {
    ArchiveDirectory dir;
    auto ok = ParseArchiveImage(&dir, rex::ByteView(image.data(), n));
    EXPECT_FALSE(ok) << n;
    EXPECT_EQ(GetArchiveEntryCount(&dir), 0) << n;
  }
  struct Case {
    const char* what;
    std::vector<uint8_t> image;
  };
  std::vector<uint8_t> unterminated = image;
  // The directory now ends at 8 + 9 = 17, so after the header word it holds bytes 12 to 16. They
  // become five x's: the NUL must come before the directory's end, although the image goes on.
  rex::MutableByteView(unterminated.data(), unterminated.size()).SetBe32(4, 4 + 5);
  std::memset(unterminated.data() + 12, 'x', 5);
  std::vector<uint8_t> past = image;
  rex::MutableByteView(past.data(), past.size()).SetBe32(4, 0x10000000);
  std::vector<uint8_t> huge = image;
  // In 32 bits 8 + 0xFFFFFFFF wraps to 7, an end that would seem to lie inside the image.
  rex::MutableByteView(huge.data(), huge.size()).SetBe32(4, 0xFFFFFFFF);
  std::vector<Case> cases = {
      {"name of 128 bytes", ArchiveBuilder().AddStored(std::string(128, 'n'), Text("a")).Build()},
      {"unterminated name", unterminated},
      {"directory past the image", past},
      {"directory size near 4 GiB", huge},
      {"words cut by the directory end", [&] {
         std::vector<uint8_t> v = image;
         // Ten bytes are "first.bin" and its NUL; the other six hold the offset word and half of
         // the size word.
         rex::MutableByteView(v.data(), v.size()).SetBe32(4, 4 + 10 + 6);
         return v;
       }()},
  };
  for (const Case& c : cases) {
    ArchiveDirectory dir;
    auto ok = ParseArchiveImage(&dir, rex::ByteView(c.image.data(), c.image.size()));
    EXPECT_FALSE(ok) << c.what;
    // EXPECT_FALSE lets the loop go on after an unexpected success, which has no error to read.
    if (!ok) {
      EXPECT_FALSE(ok.error().message.empty());
    }
    EXPECT_EQ(GetArchiveEntryCount(&dir), 0) << c.what;
  }
}

TEST(Archive, ExtractionChecksIndexBoundsAndInflatedLength) {
  std::vector<uint8_t> payload = PatternBytes(5000);
  std::vector<uint8_t> gz = test::archive::GzipCompress(payload);
  ArchiveBuilder b;
  // The last argument is unpackedSize. One 5,000-byte stream is listed as 5000, 4999 and 5001
  // bytes, so one byte too many and one too few must both fail.
  b.AddRaw("plain-in-farc-c", Text("copy"), 0)
      .AddRaw("exact", gz, 5000)
      .AddRaw("inflates-past", gz, 4999)
      .AddRaw("ends-early", gz, 5001)  // refused, not extracted with its last byte unwritten
      .AddRaw("zlib-wrapped", test::archive::ZlibCompress(payload), 5000)
      .AddRaw("raw-deflate", test::archive::RawDeflate(payload), 5000)
      .AddRaw("empty", {}, 0);
  std::vector<uint8_t> image = b.Build();
  Parsed p(image);
  ASSERT_EQ(p.result, 1u);
  // Larger than the biggest claimed size, 5001, so a refused extraction has room for what it
  // writes before it fails.
  std::vector<uint8_t> out(6000);
  struct Case {
    const char* name;
    uint32_t result;
  } cases[] = {{"plain-in-farc-c", 1}, {"exact", 1},        {"inflates-past", 0}, {"ends-early", 0},
               {"zlib-wrapped", 0},    {"raw-deflate", 0},  {"empty", 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(ExtractArchiveEntry(&p.dir, out.data(), FindArchiveEntry(&p.dir, c.name)), c.result)
        << c.name;
  }
  EXPECT_EQ(ExtractArchiveEntry(&p.dir, out.data(), -1), 0u);
  EXPECT_EQ(ExtractArchiveEntry(&p.dir, out.data(), GetArchiveEntryCount(&p.dir)), 0u);
  EXPECT_EQ(ExtractArchiveEntry(&p.dir, nullptr, 0), 0u);
  EXPECT_EQ(GetArchiveEntryOffset(&p.dir, 99), 0u);
  EXPECT_EQ(GetArchiveEntrySize(&p.dir, -1), 0u);
  EXPECT_EQ(GetArchiveEntryData(&p.dir, 99), nullptr);

  // An entry whose bytes lie past the image is refused, not read.
  std::vector<uint8_t> cut(image.begin(), image.begin() + b.entries()[1].offset + 10);
  // The cut keeps the directory, entry 0 and ten bytes of entry 1. Parsing still succeeds, as it
  // checks the records and not where their data lies; that check comes when an entry is used.
  Parsed q(cut);
  ASSERT_EQ(q.result, 1u);
  EXPECT_EQ(ExtractArchiveEntry(&q.dir, out.data(), 1), 0u);
  EXPECT_EQ(GetArchiveEntryData(&q.dir, 1), nullptr);
  EXPECT_EQ(ExtractArchiveEntry(&q.dir, out.data(), 0), 1u);
}

}  // namespace
}  // namespace title::files
