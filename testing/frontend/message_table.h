// The message-text table a test fills: the texts it gives by id, written as a message file and
// installed as the program installs the file it reads (the same check, heap block and
// relocation), so that GetMessageText reads them as it reads the game's. Ids it gives no text
// read as the empty text; there is no table until the first Install or Set, and none after
// Remove or the destructor. Header-only, so that any test target can hold one.
//
// An id from 0 to 30 gives its text to its other-button form (the id + 31) too, so that it
// shows whichever way the confirm and cancel buttons are set; a later text of that form
// replaces it. The swap itself is tested on files built with MessageFileBuilder.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "testing/frontend_widgets/message_file_builder.h"
#include "title/frontend/widgets/widgets.h"

namespace test::frontend {

class MessageTable {
 public:
  MessageTable() = default;
  MessageTable(const MessageTable&) = delete;
  MessageTable& operator=(const MessageTable&) = delete;
  ~MessageTable() { Remove(); }

  // Gives `id` its text and installs the table again.
  MessageTable& Set(uint32_t id, std::string text) {
    Put(id, std::move(text));
    Install();
    return *this;
  }
  // Gives `id` (and an id from 0 to 30 its other-button form) its text for the next Install.
  MessageTable& Put(uint32_t id, std::string text) {
    if (id <= static_cast<uint32_t>(title::frontend::kSwapTextLast))
      builder_.Set(id + static_cast<uint32_t>(title::frontend::kSwapTextOffset), text);
    builder_.Set(id, std::move(text));
    return *this;
  }
  // Frees the table in use and installs the texts given so far.
  void Install() {
    Remove();
    const std::vector<uint8_t> file = builder_.Build();
    const rex::Result<uint32_t> installed = title::frontend::InstallMessageTextTable(rex::ByteView(file.data(), file.size()));
    ASSERT_TRUE(installed.has_value()) << installed.error().message;
  }
  // No table: every text is missing.
  static void Remove() { title::frontend::FreeMessageTextTable(); }

 private:
  test::frontend_widgets::MessageFileBuilder builder_;
};

}  // namespace test::frontend
