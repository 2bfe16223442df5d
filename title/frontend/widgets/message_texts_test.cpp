// The message-text table: the load through the file layer, the lookups with the swap flag, the
// language's member, the checks of the file and the loads that end without a table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rex/base/log.h"
#include "testing/archive/archive_builder.h"
#include "testing/archive/resource_builders.h"
#include "testing/frontend_widgets/message_file_builder.h"
#include "testing/frontend_widgets/widget_fixture.h"
#include "title/frontend/widgets/widgets.h"

namespace title::frontend {
namespace {

using test::frontend_widgets::MessageFileBuilder;
using test::frontend_widgets::MessageFileDamage;

class MessageTextTest : public test::frontend_widgets::WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    live::GetOnlineState().language_flag = 1;  // not Japanese
  }
  // The archive holding the members given, by name.
  void AddMessageArchive(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& members) {
    test::archive::ArchiveBuilder archive;
    for (const auto& [name, bytes] : members) archive.AddStored(name, bytes);
    files::ReleaseCachedArchive();  // the file layer keeps the last archive it read
    files::PumpFiles();
    AddFile(test::archive::StandardDataFileNames().messageArchive, archive.Build());
  }
  void AddMessageFile(std::vector<uint8_t> bytes) { AddMessageArchive({{MessageMemberName(1), std::move(bytes)}}); }
  // Starts the load and polls it (pumping the file layer) until it ends; the polls it took.
  int Load() {
    StartMessageTextLoad();
    int polls = 0;
    while (PollMessageTextLoad() != 0 && polls < 1000) {
      files::PumpFiles();
      ++polls;
    }
    return polls;
  }
  static std::string Text(int32_t id) {
    const char* t = GetMessageText(id);
    return t ? t : "(none)";
  }
};

TEST_F(MessageTextTest, LookupsFollowTheSwapFlagAndTheIdRange) {
  MessageFileBuilder file;
  file.Set(0, "zero").Set(30, "thirty").Set(31, "thirty-one").Set(61, "sixty-one").Set(5272, "last");
  AddMessageFile(file.Build());
  EXPECT_EQ(Text(31), "(none)");  // nothing loaded yet
  ASSERT_LT(Load(), 1000);
  struct Case {
    int32_t id;
    uint8_t swap;
    std::string text;
  };
  const Case cases[] = {
      {0, 0, "thirty-one"}, {0, 1, "zero"},       {30, 0, "sixty-one"}, {30, 1, "thirty"},
      {31, 0, "thirty-one"}, {31, 1, "thirty-one"}, {5272, 0, "last"},  {5272, 1, "last"},
      {5273, 0, "(none)"},  {5273, 1, "(none)"},   {-1, 0, "(none)"},   {-1, 1, "(none)"},
      {1, 1, ""},  // an id the file gives the empty text
  };
  for (const Case& c : cases) {
    live::GetOnlineState().button_swap = c.swap;
    EXPECT_EQ(Text(c.id), c.text) << c.id << " swap " << int(c.swap);
  }
  // The offsets became the texts' addresses inside the one block; the end word stayed 0.
  auto& arena = *rex::memory::CurrentArena();
  const uint32_t table = MessageTextTableAddress();
  EXPECT_EQ(arena.LoadBe32(table), memory::GuestAddressOf(GetMessageText(0)));
  EXPECT_EQ(arena.LoadBe32(table + 4 * 5273), 0u);
  FreeMessageTextTable();
  EXPECT_EQ(MessageTextTableAddress(), 0u);
  EXPECT_EQ(Text(0), "(none)");
}

TEST_F(MessageTextTest, PollsAndStartsAroundOneLoad) {
  AddMessageFile(MessageFileBuilder().Set(31, "text").Build());
  EXPECT_EQ(PollMessageTextLoad(), 1u);  // before any start: the idle request has no data
  StartMessageTextLoad();
  EXPECT_EQ(PollMessageTextLoad(), 1u);  // queued, not read yet
  ASSERT_LT(Load(), 1000);
  EXPECT_EQ(PollMessageTextLoad(), 0u);  // loaded: 0 on every later call
  const size_t opens = files_.opens.size();
  StartMessageTextLoad();  // a table is loaded: nothing is opened
  EXPECT_EQ(files_.opens.size(), opens);
  EXPECT_EQ(PollMessageTextLoad(), 0u);
  EXPECT_EQ(Text(0), "text");
  // After a free the same sequence loads the table again.
  FreeMessageTextTable();
  EXPECT_EQ(PollMessageTextLoad(), 1u);
  ASSERT_LT(Load(), 1000);
  EXPECT_EQ(Text(0), "text");
}

TEST_F(MessageTextTest, TheLanguageChoosesTheMember) {
  AddMessageArchive({{"message_jp.bin", MessageFileBuilder().Set(31, "Japanese").Build()},
                     {"message_en.bin", MessageFileBuilder().Set(31, "English").Build()}});
  for (auto [language, text] : {std::pair{0u, "Japanese"}, {1u, "English"}, {7u, "English"}, {0xFFFFFFFFu, "English"}}) {
    live::GetOnlineState().language_flag = language;
    ASSERT_LT(Load(), 1000) << language;
    EXPECT_EQ(Text(0), text) << language;
    FreeMessageTextTable();
  }
  // The title's own names: its base and suffixes, and only the first four characters of its
  // extension.
  files::DataFileNames names = test::archive::StandardDataFileNames();
  names.messageMemberBase = "lang-";
  names.messageSuffixJapanese = "ja";
  names.messageSuffixOther = "xx";
  names.messageExtension = ".txtz";
  files::SetDataFileNames(&names);
  AddMessageArchive({{"lang-ja.txt", MessageFileBuilder().Set(31, "Japanese").Build()},
                     {"lang-xx.txt", MessageFileBuilder().Set(31, "other").Build()}});
  for (auto [language, text] : {std::pair{0u, "Japanese"}, {3u, "other"}}) {
    live::GetOnlineState().language_flag = language;
    ASSERT_LT(Load(), 1000) << language;
    EXPECT_EQ(Text(0), text) << language;
    FreeMessageTextTable();
  }
  files::SetDataFileNames(&test::archive::StandardDataFileNames());
}

TEST_F(MessageTextTest, AOneTextFileKeepsItsEndWord) {
  const std::vector<uint8_t> file = MessageFileBuilder().Set(0, "only").Build(1);
  ASSERT_EQ(file.size(), 14u);  // one offset, the end word, the shared empty text, "only"
  AddMessageFile(file);
  ASSERT_LT(Load(), 1000);
  ASSERT_NE(MessageTextTableAddress(), 0u);
  // Its own id answers its text; the ids past its list the empty text, up to the id of no text.
  live::GetOnlineState().button_swap = 1;
  EXPECT_EQ(Text(0), "only");
  for (int32_t id : {1, 2, 31, 5272}) EXPECT_EQ(Text(id), "") << id;
  EXPECT_EQ(Text(5273), "(none)");
  live::GetOnlineState().button_swap = 0;
  EXPECT_EQ(Text(0), "");  // id 31, past the list
  EXPECT_EQ(rex::memory::CurrentArena()->LoadBe32(MessageTextTableAddress() + 4), 0u);
}

TEST_F(MessageTextTest, TheFileIsReadAtTheHeapsTopAndCopiedToItsBottom) {
  const std::vector<uint8_t> file = MessageFileBuilder().Set(31, "text").Build();
  AddMessageFile(file);
  // A first load sets up what the file layer keeps for later reads.
  ASSERT_LT(Load(), 1000);
  FreeMessageTextTable();
  // The table's block takes the first fit from the bottom: the file's buffer came from the top
  // (kind 7), not from the bottom, where it would have held that place while the table was made.
  const uint32_t first_fit = memory::HeapAllocate(6, static_cast<uint32_t>(file.size()), 0, 0);
  ASSERT_NE(first_fit, 0u);
  memory::HeapFree(6, first_fit);
  ASSERT_LT(Load(), 1000);
  EXPECT_EQ(MessageTextTableAddress(), first_fit);
  EXPECT_EQ(Text(0), "text");
}

TEST_F(MessageTextTest, AMalformedFileEndsTheLoadWithoutATable) {
  struct Case {
    const char* what;
    uint32_t count;
    MessageFileDamage damage;
    const char* reason;  // a part of the error line
  };
  const Case cases[] = {
      {"no end word", 5273, MessageFileDamage::kNoEndWord, "no end to its offset list"},
      {"an offset outside", 5273, MessageFileDamage::kOffsetOutside, "gives text 5272 the offset"},
      {"an offset outside a short file", 3, MessageFileDamage::kOffsetOutside, "gives text 2 the offset"},
      {"an unterminated text", 5273, MessageFileDamage::kUnterminatedText, "without a terminator"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AddMessageFile(MessageFileBuilder().Set(31, "text").Build(c.count, c.damage));
    rex::log::ScopedCapture capture;
    EXPECT_LT(Load(), 1000);
    EXPECT_EQ(PollMessageTextLoad(), 0u);  // the boot's wait ends
    EXPECT_EQ(MessageTextTableAddress(), 0u);
    EXPECT_EQ(Text(0), "(none)");
    ASSERT_EQ(capture.sink().Count("frontend", rex::log::Level::kError), 1u);
    EXPECT_NE(capture.sink().Messages("frontend").back().find(c.reason), std::string::npos)
        << capture.sink().Messages("frontend").back();
    FreeMessageTextTable();
  }
  // Files of fewer and of more than 5273 texts are sound.
  AddMessageFile(MessageFileBuilder().Set(31, "text").Set(40, "cut off").Build(40));
  ASSERT_LT(Load(), 1000);
  EXPECT_EQ(Text(0), "text");
  EXPECT_EQ(Text(40), "");
  FreeMessageTextTable();
  AddMessageFile(MessageFileBuilder().Set(6000, "beyond").Set(31, "text").Build(6001));
  ASSERT_LT(Load(), 1000);
  EXPECT_EQ(Text(0), "text");
  EXPECT_EQ(Text(6000), "(none)");
}

TEST_F(MessageTextTest, AMissingMemberEndsTheLoadWithOneErrorLine) {
  AddMessageArchive({{"other.bin", MessageFileBuilder().Build()}});
  rex::log::ScopedCapture capture;
  EXPECT_LT(Load(), 1000);
  EXPECT_EQ(MessageTextTableAddress(), 0u);
  EXPECT_EQ(capture.sink().Count("frontend", rex::log::Level::kError), 1u);
}

}  // namespace
}  // namespace title::frontend
