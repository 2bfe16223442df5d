#include "title/files/file_system.h"

#include <gtest/gtest.h>

#include <cstring>

#include "testing/archive/archive_builder.h"
#include "testing/archive/file_layer_fixture.h"
#include "testing/kernel/kernel_fake.h"
#include "testing/live/embedded_section.h"
#include "testing/xam/fake_services.h"

namespace title::files {
namespace {

using Outcome = rex::files::ScriptedFileApi::Outcome;
using test::archive::ArchiveBuilder;
using test::archive::PatternBytes;

class FileSystemTest : public test::archive::FileLayerTest {
 protected:
  void SetUp() override {
    FileLayerTest::SetUp();
    disc_errors_before_ = xam_.DiscErrorUsers().size();
  }
  // The disc errors shown since SetUp, through the services (the disc-error threads joined).
  size_t DiscErrors() {
    platform::xam::JoinPlatformThreads();
    return xam_.DiscErrorUsers().size() - disc_errors_before_;
  }
  test::xam::FakeServices xam_{test::xam::FakeServices::DefaultConfig(), false};
  size_t disc_errors_before_ = 0;
  struct Request {
    FileRequest r;
    Request() { InitFileRequest(&r); }
    ~Request() { DestroyFileRequest(&r); }
  };
  std::vector<uint8_t> Data(const FileRequest& r) {
    const uint8_t* p = GetFileData(&r);
    return p ? std::vector<uint8_t>(p, p + GetFileSize(&r)) : std::vector<uint8_t>{};
  }
  // The read log as "path@offset+length" texts.
  std::vector<std::string> Reads() {
    std::vector<std::string> out;
    for (const auto& r : api_.reads()) {
      out.push_back(r.path.substr(r.path.find_last_of('\\') + 1) + "@" + std::to_string(r.offset) +
                    "+" + std::to_string(r.length));
    }
    return out;
  }
};

TEST_F(FileSystemTest, NewRequestsAndOpenFailures) {
  Request a;
  EXPECT_FALSE(IsFileBusy(&a.r));
  EXPECT_EQ(GetFileData(&a.r), nullptr);
  EXPECT_EQ(GetFileSize(&a.r), 0u);
  EXPECT_FALSE(HasFileFailed(&a.r));

  AddFile("a.bin", {1, 2, 3});
  ASSERT_TRUE(OpenFileByName(&a.r, "./a.bin", 6));
  EXPECT_STREQ(a.r.fileName, "a.bin");
  EXPECT_STREQ(a.r.devicePath, "game:\\a.bin");
  EXPECT_TRUE(IsFileBusy(&a.r));
  // Busy: the open fails, the request is closed and the disc error starts once.
  EXPECT_FALSE(OpenFileByName(&a.r, "a.bin", 6));
  EXPECT_EQ(a.r.state, kStateClosed);
  EXPECT_EQ(DiscErrors(), 1u);
  Request b;
  EXPECT_FALSE(OpenFile(&b.r, "arc.farc", nullptr, 6, 1));
  EXPECT_EQ(DiscErrors(), 1u);
  EXPECT_TRUE(HasFileFailed(&b.r));  // every request fails after the first failure
}

TEST_F(FileSystemTest, PlainFilesAreServedInOpeningOrder) {
  AddFile("first.bin", PatternBytes(3000, 1));
  AddFile("second.bin", PatternBytes(4096, 2));
  api_.default_script.pending_polls = 1;
  Request a, b;
  int completions = 0;
  a.r.completionCallback = [](void* ctx, uint8_t*) { ++*static_cast<int*>(ctx); };
  a.r.completionContext = &completions;
  ASSERT_TRUE(OpenFileByName(&a.r, "first.bin", 6));
  ASSERT_TRUE(OpenFileByName(&b.r, "second.bin", 8));  // C run-time heap
  PumpFiles();  // open, size and the whole read issued in one step
  EXPECT_EQ(a.r.state, kStateReading);
  EXPECT_EQ(b.r.state, kStateOpen);
  EXPECT_EQ(Reads(), (std::vector<std::string>{"first.bin@0+4096"}));
  PumpFiles();  // still pending: b waits
  EXPECT_EQ(b.r.state, kStateOpen);
  PumpFiles();
  EXPECT_EQ(a.r.state, kStateComplete);
  EXPECT_EQ(a.r.slotId, 0);  // closed after a whole-file read
  EXPECT_EQ(completions, 1);
  EXPECT_EQ(Data(a.r), PatternBytes(3000, 1));
  PumpUntilDone(&b.r);
  EXPECT_EQ(Data(b.r), PatternBytes(4096, 2));
  EXPECT_EQ(Reads(), (std::vector<std::string>{"first.bin@0+4096", "second.bin@0+4096"}));
  CloseFile(&a.r, 0);
  EXPECT_EQ(fs().requests.size(), 2u);  // left until the next pump
  PumpFiles();
  EXPECT_EQ(fs().requests.size(), 1u);
  CloseFile(&b.r, 1);
  EXPECT_TRUE(fs().requests.empty());
}

TEST_F(FileSystemTest, RequestedLengthAndEmptyFiles) {
  AddFile("big.bin", PatternBytes(10000));
  AddFile("empty.bin", {});
  Request a, e;
  ASSERT_TRUE(OpenFileByName(&a.r, "big.bin", 6));
  a.r.requestedLength = 100;
  ASSERT_TRUE(OpenFileByName(&e.r, "empty.bin", 6));
  LoadFileNow(&e.r);
  EXPECT_EQ(GetFileSize(&a.r), 100u);
  EXPECT_EQ(a.r.fileSize, 10000u);
  EXPECT_NE(a.r.slotId, 0);  // kept open until closed
  std::vector<uint8_t> big = PatternBytes(10000);
  EXPECT_EQ(Data(a.r), std::vector<uint8_t>(big.begin(), big.begin() + 100));
  EXPECT_EQ(e.r.state, kStateComplete);
  EXPECT_EQ(GetFileSize(&e.r), 0u);
  EXPECT_EQ(Reads(), (std::vector<std::string>{"big.bin@0+2048", "empty.bin@0+2048"}));
  CloseFile(&a.r, 1);
  EXPECT_EQ(api_.open_files(), 0);
}

TEST_F(FileSystemTest, WholeArchiveIsReadOnceAndReleasedAfterItsMembers) {
  ArchiveBuilder b;
  b.AddStored("rec.bin", PatternBytes(700, 1)).AddGzip("img.arc", PatternBytes(9000, 2));
  AddFile("grp/g.farc", b.Build());
  Request m1, m2;
  ASSERT_TRUE(OpenFile(&m1.r, "grp/g.farc", "rec.bin", 7, 1));
  ASSERT_TRUE(OpenFile(&m2.r, "grp/g.farc", "img.arc", 7, 1));
  PumpFiles();  // m1 opens the archive: listed after the walk
  EXPECT_EQ(m1.r.priority, kPriorityServing);
  EXPECT_EQ(fs().requests.back(), &fs().archiveRequest);
  EXPECT_EQ(fs().archiveRequest.priority, kPriorityArchive);
  PumpUntilDone(&m1.r);
  PumpUntilDone(&m2.r);
  EXPECT_EQ(Data(m1.r), PatternBytes(700, 1));
  EXPECT_EQ(Data(m2.r), PatternBytes(9000, 2));
  EXPECT_EQ(api_.reads().size(), 1u);
  EXPECT_EQ(fs().archiveRequest.state, kStateComplete);
  PumpFiles();  // no busy member needs it: released at the end of this pump
  EXPECT_EQ(fs().archiveRequest.state, kStateIdle);
  EXPECT_FALSE(IsArchiveLoaded(&fs().archiveDirectory));
  EXPECT_EQ(fs().requests.size(), 2u);
  // Members stay readable after the archive went.
  EXPECT_EQ(Data(m2.r), PatternBytes(9000, 2));
}

TEST_F(FileSystemTest, CachedArchiveSwitchAndServiceOrder) {
  AddFile("a.farc", ArchiveBuilder().AddStored("x", {1}).Build());
  AddFile("b.farc", ArchiveBuilder().AddStored("y", {2}).AddStored("z", {3}).Build());
  AddFile("plain.bin", {9});
  Request by, plain, ax, bz;
  ASSERT_TRUE(OpenFile(&by.r, "b.farc", "y", 6, 1));
  LoadFileNow(&by.r);
  ASSERT_STREQ(fs().archiveRequest.fileName, "b.farc");
  // Queued behind each other: a plain file, a member of a, a member of the cached b.
  ASSERT_TRUE(OpenFileByName(&plain.r, "plain.bin", 6));
  ASSERT_TRUE(OpenFile(&ax.r, "a.farc", "x", 6, 1));
  ASSERT_TRUE(OpenFile(&bz.r, "b.farc", "z", 6, 1));
  UnlinkFileRequest();
  std::vector<FileRequest*> order(fs().requests.begin(), fs().requests.end());
  ASSERT_EQ(order.size(), 5u);
  EXPECT_EQ(order[0], &bz.r);  // member of the cached archive first
  EXPECT_EQ(order[1], &ax.r);
  EXPECT_EQ(order[2], &plain.r);
  EXPECT_EQ(order[3]->priority, kPriorityComplete);
  PumpUntilDone(&bz.r);
  EXPECT_EQ(Data(bz.r), (std::vector<uint8_t>{3}));
  EXPECT_EQ(api_.reads().size(), 1u);  // b was read once for both members

  // The member of a asks for a release; the pump's end releases b; a opens next.
  PumpFiles();
  EXPECT_EQ(fs().archiveRequest.state, kStateIdle);
  PumpFiles();
  EXPECT_STREQ(fs().archiveRequest.fileName, "a.farc");
  PumpUntilDone(&ax.r);
  EXPECT_EQ(Data(ax.r), (std::vector<uint8_t>{1}));
  EXPECT_EQ(plain.r.state, kStateOpen);  // plain files come after the archive members
  PumpUntilDone(&plain.r);
  EXPECT_EQ(Data(plain.r), (std::vector<uint8_t>{9}));
}

TEST_F(FileSystemTest, ReleaseRequestsOutsideThePump) {
  ReleaseCachedArchive();
  ReleaseCachedArchive();
  EXPECT_EQ(fs().releaseArchive, 1);
  PumpFiles();
  EXPECT_EQ(fs().releaseArchive, 0);
}

// Stored members streamed from disc sector by sector.
TEST_F(FileSystemTest, StoredMembersStreamThroughSectors) {
  struct Case {
    uint32_t offset, size;
    std::vector<std::string> reads;  // after the header read
  } cases[] = {
      {3000, 5000, {"s.farc@2048+2048", "s.farc@4096+2048", "s.farc@6144+2048"}},
      {4096, 2048, {"s.farc@4096+2048"}},
      {4096, 4096, {"s.farc@4096+2048", "s.farc@6144+2048"}},
      {2048, 6144, {"s.farc@2048+2048", "s.farc@4096+2048", "s.farc@6144+2048"}},
      {5000, 100, {"s.farc@4096+2048"}},
      {2040, 20, {"s.farc@0+2048", "s.farc@2048+2048"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    std::vector<uint8_t> bytes = PatternBytes(c.size, c.offset);
    AddFile("s.farc", ArchiveBuilder().AddStored("m", bytes).At(c.offset).Build());
    api_.ClearLog();
    api_.default_script.pending_polls = 1;
    Request m;
    rex::kernel::ScopedKernelFake kernel;
    ASSERT_TRUE(OpenFile(&m.r, "s.farc", "m", 6, 0));
    PumpUntilDone(&m.r);
    ASSERT_EQ(m.r.state, kStateComplete);
    EXPECT_EQ(Data(m.r), bytes);
    std::vector<std::string> want = {"s.farc@0+2048", "s.farc@0+2048"};  // header, directory
    want.insert(want.end(), c.reads.begin(), c.reads.end());
    EXPECT_EQ(Reads(), want);
    // Each sector's bytes go into the member's buffer through the memory area's copy, which asks
    // the kind of the source's memory (and, for plain memory, the destination's) first.
    EXPECT_GE(kernel->protect_queries, static_cast<int>(c.reads.size()));
    CloseFile(&m.r, 1);
    ReleaseCachedArchive();
    PumpFiles();
  }
}

TEST_F(FileSystemTest, CompressedMemberInOnePieceCallsBackOnceBeforeCompletion) {
  std::vector<uint8_t> payload = PatternBytes(100000);
  ArchiveBuilder b;
  b.AddStored("pad", PatternBytes(1000)).AddGzip("z", payload).Gap(5);
  AddFile("c.farc", b.Build());
  Request m;
  struct Seen {
    int chunks = 0;
    int pump = -1;
  } seen;
  m.r.chunkCallback = [](void* ctx, uint8_t*) { ++static_cast<Seen*>(ctx)->chunks; };
  m.r.chunkContext = &seen;
  ASSERT_TRUE(OpenFile(&m.r, "c.farc", "z", 6, 0));
  int pumps = 0;
  int chunk_pump = -1;
  while (IsFileBusy(&m.r) && pumps < 10000) {
    PumpFiles();
    ++pumps;
    if (seen.chunks == 1 && chunk_pump < 0) chunk_pump = pumps;
  }
  ASSERT_EQ(m.r.state, kStateComplete);
  EXPECT_EQ(seen.chunks, 1);
  EXPECT_LT(chunk_pump, pumps);  // completion comes at a later step
  EXPECT_EQ(Data(m.r), payload);
  // Every sector of the member was read once, in order.
  size_t sectors = 0;
  for (const auto& r : api_.reads()) sectors += r.length == 2048;
  uint32_t end = b.entries()[1].offset + static_cast<uint32_t>(b.entries()[1].bytes.size());
  EXPECT_EQ(sectors, 2 + (end + 2047) / 2048 - b.entries()[1].offset / 2048);
}

TEST_F(FileSystemTest, CompressedMemberThroughTheChunkRing) {
  std::vector<uint8_t> payload = PatternBytes(50000, 7);
  AddFile("c.farc", ArchiveBuilder().AddGzip("z", payload).Build());
  Request m;
  struct Ring {
    FileRequest* r;
    std::vector<uint8_t> got;
  } ring{&m.r, {}};
  m.r.chunkCallback = [](void* ctx, uint8_t* data) {
    auto* ring = static_cast<Ring*>(ctx);
    ring->got.insert(ring->got.end(), data, data + ring->r->length);
  };
  m.r.chunkContext = &ring;
  ASSERT_TRUE(OpenFile(&m.r, "c.farc", "z", 6, 0));
  m.r.requestedLength = 4096;
  PumpUntilDone(&m.r);
  ASSERT_EQ(m.r.state, kStateComplete);
  EXPECT_EQ(m.r.fileSize, 50000u);
  // 12 full chunks delivered through the callback; the last partial one stays in the buffer.
  ASSERT_EQ(ring.got.size(), 12u * 4096);
  EXPECT_TRUE(std::equal(ring.got.begin(), ring.got.end(), payload.begin()));
  EXPECT_EQ(std::memcmp(m.r.data, payload.data() + 12 * 4096, 50000 - 12 * 4096), 0);
}

TEST_F(FileSystemTest, ChunkCallbackClosingItsRequestStopsTheStream) {
  std::vector<uint8_t> payload = PatternBytes(50000, 7);
  std::vector<uint8_t> other = PatternBytes(9000, 2);
  AddFile("c.farc", ArchiveBuilder().AddGzip("z", payload).AddGzip("other", other).Build());
  struct Case {
    uint32_t ring;  // 0: the whole member is one chunk
    int close_at;   // the callback that closes the request
  } cases[] = {{4096, 3}, {3000, 1}, {0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ring);
    struct Ring {
      FileRequest* r;
      int close_at;
      int calls = 0;
      std::vector<uint8_t> got;
    } ring{nullptr, c.close_at, 0, {}};
    Request m;
    ring.r = &m.r;
    m.r.chunkCallback = [](void* ctx, uint8_t* data) {
      auto* ring = static_cast<Ring*>(ctx);
      ring->got.insert(ring->got.end(), data, data + ring->r->length);
      if (++ring->calls == ring->close_at) CloseFile(ring->r, 1);
    };
    m.r.chunkContext = &ring;
    ASSERT_TRUE(OpenFile(&m.r, "c.farc", "z", 6, 0));
    m.r.requestedLength = c.ring;
    PumpUntilDone(&m.r);
    EXPECT_EQ(m.r.state, kStateIdle);
    EXPECT_EQ(ring.calls, c.close_at);
    ASSERT_EQ(ring.got.size(), size_t{c.ring ? c.ring : 50000u} * c.close_at);
    EXPECT_TRUE(std::equal(ring.got.begin(), ring.got.end(), payload.begin()));
    // The next member of the archive streams its own bytes through the same slot.
    Request n;
    ASSERT_TRUE(OpenFile(&n.r, "c.farc", "other", 6, 0));
    PumpUntilDone(&n.r);
    ASSERT_EQ(n.r.state, kStateComplete);
    EXPECT_EQ(Data(n.r), other);
  }
  EXPECT_EQ(DiscErrors(), 0u);
}

TEST_F(FileSystemTest, BrokenCompressedMembersFailTheRequest) {
  std::vector<uint8_t> payload = PatternBytes(30000);
  std::vector<uint8_t> gz = test::archive::GzipCompress(payload);
  std::vector<uint8_t> corrupt = gz;
  corrupt[gz.size() / 2] ^= 0xFF;
  std::vector<uint8_t> cut(gz.begin(), gz.begin() + static_cast<long>(gz.size() / 2));
  struct Case {
    const char* what;
    std::vector<uint8_t> stored;
    uint32_t unpacked;
    uint8_t whole;
    uint32_t ring;  // the chunk ring's length, 0 for none
  } cases[] = {
      {"inflates past its length", gz, 29999, 0, 0},
      {"inflates past its length, through a ring", gz, 8192, 0, 3000},
      {"inflates short of its length", gz, 30001, 0, 0},
      {"inflates short of its length, through a ring", gz, 30001, 0, 4096},
      {"corrupt stream", corrupt, 30000, 0, 0},
      {"stream cut short", cut, 30000, 0, 0},
      {"not gzip", test::archive::ZlibCompress(payload), 30000, 0, 0},
      {"whole archive, short of its length", gz, 30001, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    AddFile("c.farc", ArchiveBuilder().AddRaw("z", c.stored, c.unpacked).Build());
    Request m;
    struct Ring {
      FileRequest* r;
      uint64_t delivered;
    } ring{&m.r, 0};
    m.r.chunkCallback = [](void* ctx, uint8_t*) {
      auto* ring = static_cast<Ring*>(ctx);
      ring->delivered += ring->r->length;
    };
    m.r.chunkContext = &ring;
    ASSERT_TRUE(OpenFile(&m.r, "c.farc", "z", 6, c.whole));
    m.r.requestedLength = c.ring;
    PumpUntilDone(&m.r);
    EXPECT_EQ(m.r.state, kStateFailed);
    EXPECT_EQ(DiscErrors(), 1u);
    // No chunk is handed over past the member's size.
    EXPECT_LE(ring.delivered, c.unpacked);
  }
}

TEST_F(FileSystemTest, StreamsEndingEarlyOrClosedLeaveTheSlotUsable) {
  std::vector<uint8_t> first = PatternBytes(40000, 1);
  std::vector<uint8_t> second = PatternBytes(9000, 2);
  std::vector<uint8_t> gz = test::archive::GzipCompress(first);
  std::vector<uint8_t> padded = gz;
  padded.resize(gz.size() + 9000, 0xEE);  // stored bytes run on past the gzip stream
  ArchiveBuilder b;
  b.AddRaw("padded", padded, 40000).AddGzip("second", second).AddGzip("third", first);
  AddFile("s.farc", b.Build());
  api_.default_script.pending_polls = 2;

  // The stream ends with sector reads still to go; the next member waits for the slot.
  Request p, q;
  ASSERT_TRUE(OpenFile(&p.r, "s.farc", "padded", 6, 0));
  ASSERT_TRUE(OpenFile(&q.r, "s.farc", "second", 6, 0));
  PumpUntilDone(&p.r);
  ASSERT_EQ(p.r.state, kStateComplete);
  EXPECT_EQ(Data(p.r), first);
  PumpUntilDone(&q.r);
  ASSERT_EQ(q.r.state, kStateComplete);
  EXPECT_EQ(Data(q.r), second);

  // A member closed while it streams; the next one reads its own bytes.
  Request t, u;
  ASSERT_TRUE(OpenFile(&t.r, "s.farc", "third", 6, 0));
  for (int i = 0; i < 12; ++i) PumpFiles();
  ASSERT_EQ(IsFileBusy(&t.r), true);
  CloseFile(&t.r, 1);
  ASSERT_TRUE(OpenFile(&u.r, "s.farc", "second", 6, 0));
  PumpUntilDone(&u.r);
  EXPECT_EQ(Data(u.r), second);

  // A release asked for while a member streams waits until the member is done.
  Request v;
  ASSERT_TRUE(OpenFile(&v.r, "s.farc", "third", 6, 0));
  for (int i = 0; i < 12; ++i) PumpFiles();
  ReleaseCachedArchive();
  PumpUntilDone(&v.r);
  EXPECT_EQ(Data(v.r), first);
  PumpFiles();
  EXPECT_EQ(fs().archiveRequest.state, kStateIdle);
  EXPECT_EQ(DiscErrors(), 0u);
}

TEST_F(FileSystemTest, LengthsNearFourGigabytesAreReadErrors) {
  ArchiveBuilder b;
  b.AddRaw("huge", test::archive::GzipCompress(PatternBytes(100)), 0xFFFFFF00u);
  AddFile("h.farc", b.Build());
  Request m;
  ASSERT_TRUE(OpenFile(&m.r, "h.farc", "huge", 6, 1));
  PumpUntilDone(&m.r);
  EXPECT_EQ(m.r.state, kStateFailed);
  EXPECT_EQ(m.r.data, nullptr);  // no wrapped, too small buffer was made

  TearDown();
  SetUp();
  AddFile("f.bin", PatternBytes(10));
  Request f;
  ASSERT_TRUE(OpenFileByName(&f.r, "f.bin", 6));
  f.r.requestedLength = 0xFFFFF801u;
  PumpUntilDone(&f.r);
  EXPECT_EQ(f.r.state, kStateFailed);

  // A streamed member whose sectors would run past a 32-bit offset.
  TearDown();
  SetUp();
  std::vector<uint8_t> image = ArchiveBuilder().AddStored("far", PatternBytes(5000)).Build();
  rex::StoreBe32(image.data() + 12 + 4, 0xFFFFF000u);  // the entry's offset word
  AddFile("far.farc", image);
  Request s;
  ASSERT_TRUE(OpenFile(&s.r, "far.farc", "far", 6, 0));
  PumpUntilDone(&s.r);
  EXPECT_EQ(s.r.state, kStateFailed);
}

TEST_F(FileSystemTest, FirstFailureIsFinal) {
  AddFile("a.farc", ArchiveBuilder().AddStored("x", {1}).Build());
  AddFile("ok.bin", {1});
  Request missing, other;
  ASSERT_TRUE(OpenFile(&missing.r, "a.farc", "nothere", 6, 1));
  ASSERT_TRUE(OpenFileByName(&other.r, "ok.bin", 6));
  PumpUntilDone(&missing.r);
  EXPECT_EQ(missing.r.state, kStateFailed);
  EXPECT_TRUE(IsFileBusy(&missing.r));
  EXPECT_EQ(GetFileData(&missing.r), nullptr);
  EXPECT_EQ(DiscErrors(), 1u);
  size_t reads = api_.reads().size();
  for (int i = 0; i < 5; ++i) PumpFiles();
  EXPECT_EQ(other.r.state, kStateOpen);  // nothing moves any more
  EXPECT_TRUE(HasFileFailed(&other.r));
  LoadFileNow(&other.r);  // returns at once
  EXPECT_EQ(api_.reads().size(), reads);
  EXPECT_EQ(ReportReadError(&other.r), 1);
  EXPECT_EQ(other.r.state, kStateOpen);
  EXPECT_EQ(DiscErrors(), 1u);
  // Only the request that failed owns the failure; the other only stopped with it.
  EXPECT_TRUE(HasOwnFileFailed(&missing.r));
  EXPECT_FALSE(HasOwnFileFailed(&other.r));
}

// An archive that cannot be opened fails through the file system's own archive request: the
// member request that asked for it owns the failure, a request of another file does not.
TEST_F(FileSystemTest, AMissingArchiveIsTheFailureOfItsMemberRequest) {
  AddFile("ok.bin", {1});
  Request member, other;
  EXPECT_FALSE(HasOwnFileFailed(&member.r));  // nothing has failed yet
  ASSERT_TRUE(OpenFile(&member.r, "gone.farc", "x", 6, 1));
  ASSERT_TRUE(OpenFileByName(&other.r, "ok.bin", 6));
  for (int i = 0; i < 20 && DiscErrors() == 0; ++i) PumpFiles();
  ASSERT_EQ(DiscErrors(), 1u);
  EXPECT_TRUE(HasFileFailed(&member.r));
  EXPECT_TRUE(HasFileFailed(&other.r));
  EXPECT_TRUE(HasOwnFileFailed(&member.r));
  EXPECT_FALSE(HasOwnFileFailed(&other.r));
}

TEST_F(FileSystemTest, ReadFailuresOfPlainFiles) {
  struct Case {
    const char* what;
    rex::files::ScriptedFileApi::ReadScript script;
    const char* name;
  } cases[] = {
      {"read error", {Outcome::kError}, "f.bin"},
      {"short read at end of file", {Outcome::kEndOfFile, 0, 1000}, "f.bin"},
      {"issue error", {Outcome::kIssueError}, "f.bin"},
      {"missing file", {}, "missing.bin"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    AddFile("f.bin", PatternBytes(5000));
    api_.QueueRead(c.script);
    Request r;
    ASSERT_TRUE(OpenFileByName(&r.r, c.name, 6));
    PumpUntilDone(&r.r);
    EXPECT_EQ(r.r.state, kStateFailed);
    EXPECT_EQ(DiscErrors(), 1u);
  }
}

TEST_F(FileSystemTest, NoMemoryIsRetriedNotReported) {
  AddFile("f.bin", PatternBytes(100));
  Request r;
  ASSERT_TRUE(OpenFileByName(&r.r, "f.bin", 6));
  heap_.FailNext(3);
  PumpFiles();
  EXPECT_EQ(r.r.state, kStateStartRead);
  PumpFiles();
  PumpFiles();
  EXPECT_EQ(r.r.state, kStateStartRead);
  PumpUntilDone(&r.r);
  EXPECT_EQ(Data(r.r), PatternBytes(100));
  EXPECT_EQ(DiscErrors(), 0u);
}

// A compressed member that claims more than deflate can give from its stream (1,032 bytes a
// byte) is refused before a buffer is asked for: no heap could serve 3 GB, and the read would
// otherwise wait for the memory until it gave up.
TEST_F(FileSystemTest, AMemberClaimingMoreThanItsStreamCanGiveIsRefusedAtOnce) {
  const std::vector<uint8_t> gz = test::archive::GzipCompress(PatternBytes(30000));
  for (uint32_t unpacked : {static_cast<uint32_t>(gz.size() * 1033), 0xBC000000u}) {
    for (uint8_t whole : {0, 1}) {
      SCOPED_TRACE(testing::Message() << unpacked << " bytes, whole archive " << int{whole});
      TearDown();
      SetUp();
      AddFile("c.farc", ArchiveBuilder().AddRaw("z", gz, unpacked).Build());
      Request m;
      ASSERT_TRUE(OpenFile(&m.r, "c.farc", "z", 6, whole));
      EXPECT_LT(PumpUntilDone(&m.r), 20);
      EXPECT_EQ(m.r.state, kStateFailed);
      EXPECT_EQ(DiscErrors(), 1u);
    }
  }
}

// Memory that never comes ends the read as a read error (after ten seconds of pumps), rather
// than leaving the request waiting for good.
TEST_F(FileSystemTest, NoMemoryForTenSecondsIsAReadError) {
  AddFile("f.bin", PatternBytes(100));
  Request r;
  ASSERT_TRUE(OpenFileByName(&r.r, "f.bin", 6));
  heap_.FailNext(1000000);
  const int pumps = PumpUntilDone(&r.r);
  EXPECT_EQ(pumps, 600);
  EXPECT_TRUE(HasFileFailed(&r.r));
  EXPECT_EQ(DiscErrors(), 1u);
  heap_.FailNext(0);
}

TEST_F(FileSystemTest, ReopeningWithoutClosingReleasesTheOldBuffers) {
  AddFile("f.bin", PatternBytes(100));
  AddFile("g.bin", PatternBytes(200));
  Request r;
  ASSERT_TRUE(OpenFileByName(&r.r, "f.bin", 6));
  LoadFileNow(&r.r);
  int live = heap_.live_blocks();
  ASSERT_TRUE(OpenFileByName(&r.r, "g.bin", 6));  // complete, opened again
  EXPECT_EQ(std::count(fs().requests.begin(), fs().requests.end(), &r.r), 1);
  LoadFileNow(&r.r);
  EXPECT_EQ(Data(r.r), PatternBytes(200));
  EXPECT_EQ(heap_.live_blocks(), live);
  CloseFile(&r.r, 1);
  EXPECT_EQ(heap_.live_blocks(), live - 3);  // data, name and device path
}

TEST_F(FileSystemTest, NamesLeavingTheTitleFolderAreRefused) {
  {
    Request r;
    EXPECT_FALSE(OpenFileByName(&r.r, "../outside.bin", 6));
    EXPECT_EQ(r.r.state, kStateClosed);
    EXPECT_EQ(DiscErrors(), 1u);
  }
  TearDown();
  SetUp();
  Request m;
  ASSERT_TRUE(OpenFile(&m.r, "/abs/x.farc", "m", 6, 1));  // refused when its archive opens
  PumpFiles();
  EXPECT_TRUE(HasFileFailed(&m.r));
  EXPECT_TRUE(api_.opens.empty());
  EXPECT_TRUE(api_.finds.empty());
}

TEST_F(FileSystemTest, ShutdownAbortsWhatIsListed) {
  AddFile("f.bin", PatternBytes(100));
  Request r;
  int aborts = 0;
  r.r.abortCallback = [](void* ctx, uint8_t*) { ++*static_cast<int*>(ctx); };
  r.r.abortContext = &aborts;
  ASSERT_TRUE(OpenFileByName(&r.r, "f.bin", 6));
  LoadFileNow(&r.r);
  ShutdownFileRequests();
  EXPECT_EQ(aborts, 1);
  EXPECT_EQ(r.r.data, nullptr);
  EXPECT_EQ(r.r.state, kStateIdle);
  EXPECT_TRUE(fs().requests.empty());
  ShutdownFileRequests();
  EXPECT_EQ(aborts, 1);
}

TEST_F(FileSystemTest, EmbeddedFilesAreNeverOpenedOnDisc) {
  // The test binary's image carries the embedded archive; its packed member is served from it.
  AddFile("data/packed.txt", {1, 2, 3});
  Request r;
  ASSERT_TRUE(OpenFileByName(&r.r, "data/packed.txt", 6));
  PumpFiles();
  EXPECT_EQ(r.r.source, kSourceOverlay);
  EXPECT_EQ(r.r.slotId, 0);
  PumpFiles();
  EXPECT_EQ(Data(r.r), test::live::EmbeddedPackedMember());
  EXPECT_TRUE(api_.opens.empty());
  // A name it does not hold comes from the title folder under the one root.
  AddFile("data/other.bin", {4, 5});
  Request other;
  ASSERT_TRUE(OpenFileByName(&other.r, "data/other.bin", 6));
  PumpUntilDone(&other.r);
  EXPECT_EQ(Data(other.r), (std::vector<uint8_t>{4, 5}));
  EXPECT_EQ(api_.opens, (std::vector<std::string>{"game:\\data\\other.bin"}));
}

TEST_F(FileSystemTest, StartAndStopUseThePlatformServices) {
  EXPECT_EQ(api_.cache_size, 65536u);
  EXPECT_TRUE(api_.service_running);
  StopFileSystem();
  EXPECT_FALSE(api_.service_running);
  EXPECT_EQ(api_.closes, 8);
  StartFileSystem();
}

}  // namespace
}  // namespace title::files
