// The content store's contract on the real store in a temporary user root: the device and its
// selector, packages mounted, created, enumerated and closed, refused names, the atomic replace
// of a save file with the leftovers of a crash, and every fault hook.
#include "platform/xam/content_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <fmt/format.h>

#include "platform/xam/xam_constants.h"
#include "rex/files/posix_file_api.h"
#include "testing/files/full_device.h"
#include "testing/xam/content_fixture.h"
#include "testing/xam/fake_services.h"

namespace platform::xam {
namespace {

namespace fs = std::filesystem;
using rex::files::FileApi;
using test::xam::MakeContentData;

constexpr uint64_t kXuid0 = 0x0009000000000A01ull;
constexpr uint64_t kXuid1 = 0x0009000000000B02ull;

class ContentStoreTest : public ::testing::Test {
 protected:
  ContentStoreTest() : temp_(::testing::UnitTest::GetInstance()->current_test_info()->name()) {
    services_.SignIn(0, kXuid0, "Alpha");
    services_.SignIn(1, kXuid1, "Beta");
    listener_ = OpenNotificationListener(~0ull);
  }
  ~ContentStoreTest() override { CloseObjectHandle(listener_); }
  test::xam::FaultyContentStore& store() { return temp_.store(); }

  // Mounts through a request completed at the next pump; the request's final status.
  uint32_t Mount(uint32_t user, const XContentData& data, uint32_t flags, uint32_t* disposition = nullptr) {
    XOverlapped ov;
    const uint32_t r = MountContentPackage(user, "save", &data, flags, disposition, nullptr, &ov);
    if (r != kErrorIoPending) return r;
    EXPECT_EQ(GetAsyncResult(&ov, nullptr, 0), kErrorIoIncomplete);
    services_.Pump();
    return GetAsyncResult(&ov, nullptr, 0);
  }
  uint32_t Unmount() {
    XOverlapped ov;
    const uint32_t r = UnmountContentPackage("save", &ov);
    EXPECT_NE(ov.status, kErrorIoPending);  // the close is over before the call returns
    return r;
  }
  // Writes a save file in the mounted package as the title does: create-always, one
  // overlapped write polled to its end, close.
  bool WriteSave(const std::vector<uint8_t>& bytes) {
    FileApi& api = rex::files::CurrentFileApi();
    const rex::files::Handle h = api.OpenFileHandle("save:\\data.bin", rex::files::kGenericWrite, 0,
                                                    rex::files::kCreateAlways, 0x40000080);
    if (h == rex::files::kInvalidHandle) return false;
    rex::files::Overlapped ov;
    uint32_t n = 0;
    bool ok = api.WriteFileData(h, bytes.data(), static_cast<uint32_t>(bytes.size()), &n, &ov);
    if (!ok && FileApi::GetLastErrorCode() == rex::files::kErrorIoPending) {
      for (int i = 0; i < 20000; ++i) {
        ok = api.GetAsyncFileResult(h, &ov, &n, false);
        if (ok || FileApi::GetLastErrorCode() != rex::files::kErrorIoIncomplete) break;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    }
    api.CloseObjectHandle(h);
    return ok && n == bytes.size();
  }
  // Every record one enumeration hands out, and the count of each call.
  std::vector<XContentData> Enumerate(uint32_t user, std::vector<uint32_t>* counts = nullptr) {
    uint32_t handle = 0;
    uint32_t size = 0;
    EXPECT_EQ(OpenContentEnumeration(user, kLocalStorageDevice, kContentTypeSavedGame, 0, 10, &size, &handle), 0u);
    EXPECT_EQ(size, 3080u);
    std::vector<XContentData> all;
    XContentData buffer[10];
    for (int call = 0; call < 100; ++call) {
      XOverlapped ov;
      EXPECT_EQ(EnumerateItems(handle, buffer, sizeof buffer, nullptr, &ov), kErrorIoPending);
      services_.Pump();
      uint32_t count = 0;
      const uint32_t r = GetAsyncResult(&ov, &count, 0);
      if (r != 0) {
        EXPECT_EQ(r, kErrorNoMoreItems);
        break;
      }
      if (counts) counts->push_back(count);
      all.insert(all.end(), buffer, buffer + count);
    }
    EXPECT_EQ(CloseObjectHandle(handle), 1u);
    return all;
  }
  std::vector<uint32_t> Notifications() {
    std::vector<uint32_t> ids;
    uint32_t id = 0, parameter = 0;
    while (XNotifyGetNext(listener_, 0, &id, &parameter)) ids.push_back(id * 10 + parameter);
    return ids;
  }

  test::xam::FakeServices services_;
  test::xam::TempContentStore temp_;
  uint32_t listener_ = 0;
};

TEST_F(ContentStoreTest, SelectorMountCreateEnumerateAndClose) {
  // The selector is the system UI while it shows and picks the local device at the next pump.
  Notifications();
  uint32_t device = 99;
  XOverlapped ov;
  EXPECT_EQ(ShowDeviceSelectorDialog(0, kContentTypeSavedGame, 0, 8192, &device, &ov), kErrorIoPending);
  EXPECT_EQ(device, 0u);
  EXPECT_EQ(ShowDeviceSelectorDialog(0, kContentTypeSavedGame, 0, 8192, &device, &ov), kErrorBusy);
  services_.Pump();
  EXPECT_EQ(GetAsyncResult(&ov, nullptr, 0), 0u);
  EXPECT_EQ(device, kLocalStorageDevice);
  EXPECT_EQ(Notifications(), (std::vector<uint32_t>{91, 90}));
  XDeviceData data;
  ASSERT_EQ(QueryStorageDeviceData(device, &data), 0u);
  EXPECT_GT(data.total_bytes, 0u);
  EXPECT_LE(data.free_bytes, data.total_bytes);
  EXPECT_EQ(QueryStorageDeviceState(device, nullptr), 0u);
  EXPECT_EQ(QueryStorageDeviceData(7, &data), kErrorDeviceNotConnected);

  // A new package: created with its metadata, its save file written, closed.
  const XContentData record = MakeContentData("ZQRSAVE0001", u"Quorvane save");
  uint32_t disposition = 0;
  ASSERT_EQ(Mount(0, record, kContentCreateAlways | kContentNoProfileTransfer, &disposition), 0u);
  EXPECT_EQ(disposition, kContentCreated);
  EXPECT_EQ(Mount(0, record, kContentOpenExisting), kErrorAlreadyAssigned);  // one root, one package
  EXPECT_EQ(StoreContentThumbnail(0, &record, nullptr, 0, nullptr), 0u);
  const std::vector<uint8_t> image(4220, 0x5A);
  ASSERT_TRUE(WriteSave(image));
  EXPECT_EQ(Unmount(), 0u);
  EXPECT_EQ(Unmount(), kErrorFileNotFound);
  const fs::path folder = temp_.PackageFolder(kXuid0, "ZQRSAVE0001");
  EXPECT_EQ(test::xam::TempContentStore::Names(folder), (std::vector<std::string>{".package", "data.bin"}));
  EXPECT_EQ(test::xam::TempContentStore::ReadAll(folder / "data.bin"), image);

  // Listed for its profile only, with its display name; its creator is the user who made it.
  std::vector<XContentData> listed = Enumerate(0);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(ContentFileName(listed[0].file_name), "ZQRSAVE0001");
  EXPECT_EQ(std::u16string(listed[0].display_name), u"Quorvane save");
  EXPECT_EQ(listed[0].device_id, kLocalStorageDevice);
  EXPECT_TRUE(Enumerate(1).empty());
  uint32_t creator = 7;
  uint64_t xuid = 0;
  EXPECT_EQ(QueryContentCreator(0, &listed[0], &creator, &xuid, nullptr), 0u);
  EXPECT_EQ(creator, 1u);
  EXPECT_EQ(xuid, kXuid0);

  // Opened again: the same package, and a package of another profile's making answers 0.
  ASSERT_EQ(Mount(0, listed[0], kContentOpenExisting, &disposition), 0u);
  EXPECT_EQ(disposition, kContentOpened);
  EXPECT_EQ(Unmount(), 0u);
  temp_.PlantPackage(kXuid0, "ZQRSAVE0002", kXuid1, u"Copied");
  const XContentData copied = MakeContentData("ZQRSAVE0002");
  EXPECT_EQ(QueryContentCreator(0, &copied, &creator, nullptr, nullptr), 0u);
  EXPECT_EQ(creator, 0u);

  // Nothing stays open.
  EXPECT_EQ(store().MountedCount(), 0u);
  EXPECT_EQ(store().OpenEnumerations(), 0u);
  EXPECT_EQ(services_.OpenHandleCount(), 1u);  // the test's own listener
  EXPECT_EQ(services_.requests().PendingCount(), 0u);
}

TEST_F(ContentStoreTest, EnumerationListsOnlySoundPackagesTenAtATime) {
  for (int i = 0; i < 23; ++i) temp_.PlantPackage(kXuid0, fmt::format("ZQRSAVE{:02}", i), kXuid0, u"s");
  // Not packages: no metadata, damaged metadata, a name too long for the record, a plain file,
  // a temporary name.
  const fs::path profile = temp_.PackageFolder(kXuid0, "");
  fs::create_directories(profile / "ZQRNOMETA");
  temp_.PlantPackage(kXuid0, "ZQRDAMAGED", kXuid0, u"d");
  std::ofstream(profile / "ZQRDAMAGED" / ".package", std::ios::binary | std::ios::app) << "x";
  temp_.PlantPackage(kXuid0, std::string(43, 'L'), kXuid0, u"l");
  std::ofstream(profile / "ZQRPLAIN") << "x";
  temp_.PlantPackage(kXuid0, rex::files::TemporaryFileName("ZQRSAVE99", 1), kXuid0, u"t");

  std::vector<uint32_t> counts;
  const std::vector<XContentData> all = Enumerate(0, &counts);
  EXPECT_EQ(counts, (std::vector<uint32_t>{10, 10, 3}));
  ASSERT_EQ(all.size(), 23u);
  for (int i = 0; i < 23; ++i) EXPECT_EQ(ContentFileName(all[i].file_name), fmt::format("ZQRSAVE{:02}", i));
  EXPECT_EQ(Mount(0, MakeContentData("ZQRDAMAGED"), kContentOpenExisting), kErrorFileCorrupt);
}

TEST_F(ContentStoreTest, RefusesNamesThatAreNotPlainNames) {
  const char* refused[] = {"", ".", "..", "a/b", "a\\b", "a:b", "tab\there", "del\x7f", "save.bin.~zqr00aa11"};
  for (const char* name : refused) {
    EXPECT_FALSE(IsValidContentName(name)) << name;
    EXPECT_EQ(Mount(0, MakeContentData(name), kContentCreateAlways), kErrorInvalidParameter) << name;
  }
  for (const char* name : {"ZQRSAVE", "save 1", "s\xc3\xa4ve", ".hidden"}) EXPECT_TRUE(IsValidContentName(name)) << name;
  // The file name field is bounded: all 42 bytes are the name, with no terminator.
  XContentData full = MakeContentData(std::string(42, 'F'));
  EXPECT_EQ(ContentFileName(full.file_name), std::string(42, 'F'));
  EXPECT_EQ(Mount(0, full, kContentCreateAlways), 0u);
  EXPECT_EQ(Unmount(), 0u);
  // Root names: a terminator within the bound, and a plain name.
  EXPECT_EQ(BoundedRootName("save", 16), "save");
  const char unterminated[4] = {'s', 'a', 'v', 'e'};
  EXPECT_FALSE(BoundedRootName(unterminated, 4));
  EXPECT_FALSE(BoundedRootName("..", 16));
  XOverlapped ov;
  EXPECT_EQ(MountContentPackage(0, "sa:ve", &full, kContentOpenExisting, nullptr, nullptr, &ov), kErrorInvalidParameter);
  EXPECT_EQ(MountContentPackage(0, "save", &full, 5, nullptr, nullptr, nullptr), kErrorInvalidParameter);
}

TEST_F(ContentStoreTest, ReplacingTheSaveKeepsOneWholeFileAndTheNextMountClearsLeftovers) {
  const XContentData record = MakeContentData("ZQRSAVE");
  const std::vector<uint8_t> first(4220, 1), second(4220, 2);
  ASSERT_EQ(Mount(0, record, kContentCreateAlways), 0u);
  ASSERT_TRUE(WriteSave(first));
  // A write that stops short keeps the old save whole.
  test::files::FillDeviceAfter(2000);
  EXPECT_FALSE(WriteSave(second));
  EXPECT_EQ(Unmount(), 0u);
  const fs::path folder = temp_.PackageFolder(kXuid0, "ZQRSAVE");
  EXPECT_EQ(test::xam::TempContentStore::ReadAll(folder / "data.bin"), first);

  // What a crash leaves: a temporary save file and a temporary metadata file.
  std::ofstream(folder / rex::files::TemporaryFileName("data.bin", 0x123456)) << "half";
  std::ofstream(folder / ".package.tmp") << "half";
  EXPECT_EQ(test::xam::TempContentStore::Names(folder).size(), 4u);
  ASSERT_EQ(Mount(0, record, kContentOpenExisting), 0u);
  EXPECT_EQ(test::xam::TempContentStore::Names(folder), (std::vector<std::string>{".package", "data.bin"}));
  ASSERT_TRUE(WriteSave(second));
  EXPECT_EQ(Unmount(), 0u);
  EXPECT_EQ(test::xam::TempContentStore::ReadAll(folder / "data.bin"), second);
  EXPECT_EQ(Enumerate(0).size(), 1u);
}

// A package is listed once the mount that made it is closed. A folder without metadata (a
// first save cut short) is not listed; the next save makes the package again, keeping the
// title's file it found aside, never replacing it.
TEST_F(ContentStoreTest, APackageCutShortIsMadeAgainAndItsFilesKeptAside) {
  const XContentData record = MakeContentData("ZQRSAVE", u"Quorvane");
  const fs::path folder = temp_.PackageFolder(kXuid0, "ZQRSAVE");
  ASSERT_EQ(Mount(0, record, kContentCreateAlways), 0u);
  ASSERT_TRUE(WriteSave(std::vector<uint8_t>(100, 1)));
  EXPECT_EQ(test::xam::TempContentStore::Names(folder), (std::vector<std::string>{"data.bin"}));
  EXPECT_TRUE(Enumerate(0).empty());  // not made yet
  EXPECT_EQ(Unmount(), 0u);
  EXPECT_EQ(Enumerate(0).size(), 1u);

  const std::vector<uint8_t> old_save(100, 7), new_save(100, 8);
  struct Case {
    const char* name;
    const char* metadata;  // null: none
  } cases[] = {{"no metadata", nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::ofstream(folder / "data.bin", std::ios::binary).write(reinterpret_cast<const char*>(old_save.data()), 100);
    std::ofstream(folder / ".thumbnail.tmp") << "half";
    if (c.metadata) std::ofstream(folder / ".package") << c.metadata;
    EXPECT_TRUE(Enumerate(0).empty());
    ASSERT_EQ(Mount(0, record, kContentCreateAlways), 0u);
    ASSERT_TRUE(WriteSave(new_save));
    EXPECT_EQ(Unmount(), 0u);
    EXPECT_EQ(test::xam::TempContentStore::Names(folder),
              (std::vector<std::string>{".package", "data.bin", "data.bin.bad"}));
    EXPECT_EQ(test::xam::TempContentStore::ReadAll(folder / "data.bin"), new_save);
    EXPECT_EQ(test::xam::TempContentStore::ReadAll(folder / "data.bin.bad"), old_save);
    const std::vector<XContentData> listed = Enumerate(0);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(std::u16string(listed[0].display_name), u"Quorvane");
  }
}

// A package being made that is not whole at its close is not made, and what its mount wrote
// goes: one whose save never came (nothing of the title's in it), and one whose metadata
// cannot be written, whose close then fails. Files kept aside before stay.
TEST_F(ContentStoreTest, APackageThatCannotBeFinishedLeavesNothingBehind) {
  const XContentData record = MakeContentData("ZQRSAVE", u"Quorvane");
  const fs::path folder = temp_.PackageFolder(kXuid0, "ZQRSAVE");
  const uint8_t thumbnail[] = {1, 2, 3};
  ASSERT_EQ(Mount(0, record, kContentCreateAlways), 0u);
  ASSERT_EQ(StoreContentThumbnail(0, &record, thumbnail, sizeof thumbnail, nullptr), 0u);
  EXPECT_EQ(Unmount(), 0u);
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_TRUE(Enumerate(0).empty());

  // The metadata's place is taken by a folder that cannot be set aside (a file holds the name
  // it would be kept under): its write fails.
  fs::create_directories(folder / ".package");
  std::ofstream(folder / ".package.bad") << "kept";
  std::ofstream(folder / "data.bin") << "old";
  ASSERT_EQ(Mount(0, record, kContentCreateAlways), 0u);  // keeps the old file aside
  ASSERT_TRUE(WriteSave(std::vector<uint8_t>(100, 1)));
  ASSERT_EQ(StoreContentThumbnail(0, &record, thumbnail, sizeof thumbnail, nullptr), 0u);
  EXPECT_EQ(Unmount(), kErrorFunctionFailed);
  EXPECT_EQ(test::xam::TempContentStore::Names(folder),
            (std::vector<std::string>{".package", ".package.bad", "data.bin.bad"}));
  EXPECT_TRUE(Enumerate(0).empty());
}

// A package whose metadata is damaged (or a folder in its place) and that holds a whole file
// of the title's is listed with its metadata made again from its files (its creator the profile
// that holds it), and the damaged file kept aside; the title's own check of its file says
// whether the save is whole. One holding nothing of the title's is not listed, and the next
// save makes it. When the metadata cannot be made again, the package is listed all the same
// and opening it says that it is damaged, so that no save replaces it unasked.
TEST_F(ContentStoreTest, ADamagedPackageIsMadeAgainFromItsFiles) {
  const XContentData record = MakeContentData("ZQRSAVE", u"Quorvane");
  const fs::path folder = temp_.PackageFolder(kXuid0, "ZQRSAVE");
  const std::vector<uint8_t> save(100, 7);
  enum class Damage { kJunk, kFolder, kFolderKept };
  struct Case {
    const char* name;
    Damage damage;
    bool data;
  } cases[] = {{"damaged, with its save", Damage::kJunk, true},
               {"a folder in its place, with its save", Damage::kFolder, true},
               {"damaged, nothing else", Damage::kJunk, false},
               {"a folder in its place, nothing else", Damage::kFolder, false},
               {"a folder that cannot be set aside, with its save", Damage::kFolderKept, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder);
    temp_.PlantPackage(kXuid0, "ZQRSAVE", kXuid0, u"Quorvane", {{"data.bin", save}});
    if (!c.data) fs::remove(folder / "data.bin");
    fs::remove(folder / ".package");
    if (c.damage == Damage::kJunk) {
      std::ofstream(folder / ".package") << "junk";
    } else {
      fs::create_directories(folder / ".package" / "inside");
    }
    if (c.damage == Damage::kFolderKept) std::ofstream(folder / ".package.bad") << "kept";

    const std::vector<XContentData> listed = Enumerate(0);
    ASSERT_EQ(listed.size(), c.data ? 1u : 0u);
    if (c.damage == Damage::kFolderKept) {
      // Listed, and damaged when opened: nothing is replaced.
      EXPECT_EQ(Mount(0, record, kContentOpenExisting), kErrorFileCorrupt);
      EXPECT_EQ(test::xam::TempContentStore::ReadAll(folder / "data.bin"), save);
      continue;
    }
    EXPECT_TRUE(c.damage == Damage::kJunk ? fs::is_regular_file(folder / ".package.bad")
                                          : fs::is_directory(folder / ".package.bad"));
    if (c.data) {
      EXPECT_EQ(std::u16string(listed[0].display_name), u"");
      uint32_t creator = 0;
      uint64_t xuid = 0;
      EXPECT_EQ(QueryContentCreator(0, &listed[0], &creator, &xuid, nullptr), 0u);
      EXPECT_EQ(creator, 1u);
      EXPECT_EQ(xuid, kXuid0);
      ASSERT_EQ(Mount(0, listed[0], kContentOpenExisting), 0u);
      EXPECT_EQ(Unmount(), 0u);
      EXPECT_EQ(test::xam::TempContentStore::ReadAll(folder / "data.bin"), save);
    } else {
      // The next save makes the package.
      ASSERT_EQ(Mount(0, record, kContentCreateAlways), 0u);
      ASSERT_TRUE(WriteSave(save));
      EXPECT_EQ(Unmount(), 0u);
      ASSERT_EQ(Enumerate(0).size(), 1u);
    }
    EXPECT_TRUE(ParsePackageMetadata(test::xam::TempContentStore::ReadAll(folder / ".package")).has_value());
  }
}

// A mount that meets damaged metadata (here a link to a sound record, a FIFO, a folder) makes
// it again from the package's files, as a listing does: the save file is opened, never set
// aside.
TEST_F(ContentStoreTest, AMountMakesDamagedMetadataAgainAndKeepsTheSave) {
  const XContentData record = MakeContentData("ZQRSAVE", u"Quorvane");
  const fs::path folder = temp_.PackageFolder(kXuid0, "ZQRSAVE");
  const std::vector<uint8_t> save(100, 7);
  for (const char* odd : {"link", "fifo", "folder"}) {
    SCOPED_TRACE(odd);
    fs::remove_all(folder);
    temp_.PlantPackage(kXuid0, "ZQRSAVE", kXuid0, u"Quorvane", {{"data.bin", save}});
    const fs::path kept = temp_.root() / "record";
    fs::remove(kept);
    fs::rename(folder / ".package", kept);
    if (std::string(odd) == "link") {
      fs::create_symlink(kept, folder / ".package");
    } else if (std::string(odd) == "fifo") {
      ASSERT_EQ(::mkfifo((folder / ".package").c_str(), 0600), 0);
    } else {
      fs::create_directories(folder / ".package" / "inside");
    }
    uint32_t disposition = 0;
    ASSERT_EQ(Mount(0, record, kContentOpenAlways, &disposition), 0u);
    EXPECT_EQ(disposition, kContentOpened);
    EXPECT_EQ(Unmount(), 0u);
    EXPECT_EQ(test::xam::TempContentStore::ReadAll(folder / "data.bin"), save);
    EXPECT_FALSE(fs::exists(folder / "data.bin.bad"));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(folder / ".package")));
    EXPECT_TRUE(fs::exists(fs::symlink_status(folder / ".package.bad")));
    EXPECT_TRUE(fs::is_regular_file(kept)) << "the file the link named went";
  }
}

// Two programs on one package (two stores here, each with its own hold of the folder): what
// one is writing into it (its unfinished file, then its finished one before the package is
// made) stays while it holds the package, and a save of the other's that fails leaves the
// package to the first; once nobody holds it, the next mount
// clears the leftovers of a crash.
TEST_F(ContentStoreTest, APackageHeldByAnotherProgramKeepsItsUnfinishedFiles) {
  const XContentData record = MakeContentData("ZQRSAVE", u"Quorvane");
  const fs::path folder = temp_.PackageFolder(kXuid0, "ZQRSAVE");
  test::xam::FaultyContentStore other(temp_.root().string(), &temp_.files());
  uint32_t disposition = 0;
  ASSERT_EQ(other.MountContentPackage(0, "other", &record, kContentCreateAlways, &disposition, nullptr, nullptr), 0u);
  const std::string unfinished = rex::files::TemporaryFileName("data.bin", 0xABCDEF);
  std::ofstream(folder / unfinished) << "being written";
  // This program's first save of the package: the other's file stays; a save that writes
  // nothing leaves the folder to the other.
  ASSERT_EQ(Mount(0, record, kContentCreateAlways), 0u);
  EXPECT_TRUE(fs::exists(folder / unfinished));
  EXPECT_EQ(Unmount(), 0u);
  EXPECT_TRUE(fs::exists(folder / unfinished));
  // The other's save file is in place, its package not yet made: this program's next save of
  // the package leaves that file where it is (it is the other's whole save, not one whose
  // metadata was lost).
  fs::rename(folder / unfinished, folder / "data.bin");
  ASSERT_EQ(Mount(0, record, kContentCreateAlways), 0u);
  EXPECT_EQ(test::xam::TempContentStore::Names(folder), (std::vector<std::string>{"data.bin"}));
  EXPECT_EQ(Unmount(), 0u);
  // The other's save goes on and is made.
  std::ofstream(folder / rex::files::TemporaryFileName("data.bin", 0x123)) << "crash";
  EXPECT_EQ(other.UnmountContentPackage("other", nullptr), 0u);
  ASSERT_EQ(Enumerate(0).size(), 1u);
  // Nobody holds it now: the next mount clears the leftover.
  ASSERT_EQ(Mount(0, record, kContentOpenExisting), 0u);
  EXPECT_EQ(Unmount(), 0u);
  EXPECT_EQ(test::xam::TempContentStore::Names(folder), (std::vector<std::string>{".package", "data.bin"}));
}

// A listing repairs a damaged package only when it holds a whole file of the title's (a
// folder in the save file's place is none) and nobody else holds it (another program may be
// writing it now).
TEST_F(ContentStoreTest, AListingRepairsOnlyAPackageWithAWholeFileThatNobodyHolds) {
  const fs::path folder = temp_.PackageFolder(kXuid0, "ZQRSAVE");
  const std::vector<uint8_t> save(100, 7);
  for (const bool held : {false, true}) {
    SCOPED_TRACE(held ? "held by another program" : "a folder in the save file's place");
    fs::remove_all(folder);
    temp_.PlantPackage(kXuid0, "ZQRSAVE", kXuid0, u"Quorvane", {{"data.bin", save}});
    if (!held) {
      fs::remove(folder / "data.bin");
      fs::create_directories(folder / "data.bin" / "inside");
    }
    fs::remove(folder / ".package");
    std::ofstream(folder / ".package") << "junk";
    PackageLock other;
    if (held) {
      other = PackageLock::Take(folder.string(), false);
      other.Share();  // as a mount holds it
    }
    EXPECT_TRUE(Enumerate(0).empty());
    // Not made again: the damaged file is kept aside, or, held, left as it is.
    const std::vector<uint8_t> junk = {'j', 'u', 'n', 'k'};
    EXPECT_EQ(test::xam::TempContentStore::ReadAll(folder / (held ? ".package" : ".package.bad")), junk);
    EXPECT_EQ(fs::exists(folder / ".package"), held);
  }
}

// The hold of a package is on the folder at its path: one removed and made again while a
// second hold waited (a program that found the package unfinished removes its folder) is
// taken again on the folder that is there now.
TEST(PackageLockTest, AHoldIsOnTheFolderAtItsPathNow) {
  const fs::path root = fs::temp_directory_path() / fmt::format("zqr_package_lock_{}", ::getpid());
  const fs::path folder = root / "ZQRSAVE";
  fs::remove_all(root);
  fs::create_directories(folder);
  auto opened = [&folder] {
    size_t n = 0;
    std::error_code error;
    for (const auto& fd : fs::directory_iterator("/proc/self/fd", error)) {
      n += fs::read_symlink(fd.path(), error) == folder ? 1 : 0;
    }
    return n;
  };
  PackageLock first = PackageLock::Take(folder.string(), true);
  ASSERT_TRUE(first.sole());
  PackageLock second;
  std::thread waiting([&] { second = PackageLock::Take(folder.string(), true); });
  // Once the second has the folder open it waits on the first's hold: the folder goes and a
  // new one is made in its place before that hold ends.
  for (int i = 0; i < 20000 && opened() < 2; ++i) std::this_thread::sleep_for(std::chrono::microseconds(100));
  EXPECT_EQ(opened(), 2u);
  fs::remove(folder);
  fs::create_directory(folder);
  first = PackageLock();
  waiting.join();
  EXPECT_TRUE(second.held());
  EXPECT_TRUE(second.sole()) << "the hold is on the removed folder";
  second.Share();
  EXPECT_FALSE(PackageLock::Take(folder.string(), false).sole()) << "the folder at the path is not held";
  second = PackageLock();
  fs::remove_all(root);
}

TEST_F(ContentStoreTest, FaultHooks) {
  const XContentData record = MakeContentData("ZQRSAVE", u"n");
  // Free bytes as the test says.
  store().free_bytes = 8191;
  XDeviceData data;
  ASSERT_EQ(QueryStorageDeviceData(kLocalStorageDevice, &data), 0u);
  EXPECT_EQ(data.free_bytes, 8191u);

  // A mount that fails, with the platform's code (a corrupt device here).
  store().fail_next_mount = kErrorFileCorrupt;
  EXPECT_EQ(Mount(0, record, kContentCreateAlways), kErrorFileCorrupt);
  EXPECT_EQ(store().MountedCount(), 0u);

  // A request that completes inside its call.
  store().complete_next_at_once = true;
  XOverlapped ov;
  EXPECT_EQ(MountContentPackage(0, "save", &record, kContentCreateAlways, nullptr, nullptr, &ov), 0u);
  EXPECT_EQ(ov.status, 0u);
  EXPECT_EQ(store().MountedCount(), 1u);
  std::ofstream(store().PackageFolder(0, record) + "/data.bin") << "save";
  EXPECT_EQ(Unmount(), 0u);

  // The package to open is missing, or to create is there.
  EXPECT_EQ(Mount(0, MakeContentData("ZQRNONE"), kContentOpenExisting), kErrorFileNotFound);
  EXPECT_EQ(Mount(0, record, kContentCreateNew), kErrorAlreadyExists);
  EXPECT_EQ(Mount(3, record, kContentOpenExisting), kErrorNoSuchUser);

  // The selector cancelled: device 0.
  store().selector_cancels = true;
  uint32_t device = 5;
  EXPECT_EQ(ShowDeviceSelectorDialog(0, kContentTypeSavedGame, 0x100, 0, &device, &ov), kErrorIoPending);
  services_.Pump();
  EXPECT_EQ(GetAsyncResult(&ov, nullptr, 0), 0u);
  EXPECT_EQ(device, 0u);

  // The device removed: notification 11, and every call that needs it fails.
  Notifications();
  store().RemoveDevice();
  EXPECT_EQ(Notifications(), (std::vector<uint32_t>{110}));
  EXPECT_EQ(QueryStorageDeviceState(kLocalStorageDevice, nullptr), kErrorDeviceNotConnected);
  EXPECT_EQ(QueryStorageDeviceState(kLocalStorageDevice, &ov), kErrorDeviceNotConnected);
  EXPECT_EQ(ov.status, kErrorDeviceNotConnected);
  EXPECT_EQ(QueryStorageDeviceData(kLocalStorageDevice, &data), kErrorDeviceNotConnected);
  uint32_t handle = 0;
  EXPECT_EQ(OpenContentEnumeration(0, kLocalStorageDevice, 1, 0, 10, nullptr, &handle), kErrorDeviceNotConnected);
  EXPECT_EQ(Mount(0, record, kContentOpenExisting), kErrorDeviceNotConnected);
  store().RestoreDevice();
  EXPECT_EQ(Mount(0, record, kContentOpenExisting), 0u);
  EXPECT_EQ(Unmount(), 0u);
  EXPECT_EQ(services_.OpenHandleCount(), 1u);
}

TEST(PackageMetadata, RoundTripsAndRefusesDamage) {
  const PackageMetadata m{kXuid1, u"Quorvane \u00e9"};
  const std::vector<uint8_t> file = EncodePackageMetadata(m);
  auto back = ParsePackageMetadata(file);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->creator, kXuid1);
  EXPECT_EQ(back->display_name, m.display_name);
  // A display name is kept to its 128 units.
  EXPECT_EQ(ParsePackageMetadata(EncodePackageMetadata({1, std::u16string(200, u'x')}))->display_name.size(), 128u);

  auto mutate = [&](size_t at, uint8_t value) {
    std::vector<uint8_t> f = file;
    f[at] = value;
    return f;
  };
  std::vector<uint8_t> truncated(file.begin(), file.end() - 1);
  std::vector<uint8_t> longer = file;
  longer.push_back(0);
  for (const auto& bad : {truncated, longer, mutate(0, 'X'), mutate(6, 1), mutate(20, 0xFF), mutate(16 + 8, 200),
                          std::vector<uint8_t>{}}) {
    EXPECT_FALSE(ParsePackageMetadata(bad).has_value());
  }
}

TEST(ComputeContentSize, WholeBlocksAndThePackagesOwn) {
  // The data's blocks, then the folder, `.package` and `.thumbnail`: a 4220-byte save writes
  // five blocks.
  const std::pair<uint64_t, uint64_t> cases[] = {{0, 12288}, {1, 16384}, {4096, 16384}, {4097, 20480}, {4220, 20480}};
  for (auto [size, need] : cases) EXPECT_EQ(ComputeContentSize(size, 0), need) << size;
  EXPECT_EQ(ComputeContentSize(4220, 2), 28672u);
}

}  // namespace
}  // namespace platform::xam
