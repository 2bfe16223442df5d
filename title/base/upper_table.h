// The tables of calls up the ladder: a lower area declares a record of function slots, and the
// areas above it fill it at start (docs/architecture.md, "Calls up the ladder"). Beside the
// table it keeps, the lower area lists the record's slots by name (ZQR_UPPER_SLOT), held to the
// record by a static_assert (NamesEverySlot), so that no slot can be added without its name.
// The application's start reads every slot of every installed table through these lists and
// ends the start on one that is empty (title::core::CheckUpperTables, title/core/app/app.h).
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

namespace title::base {

// One slot of the record `Table`: its name, its place in the record and the test of whether a
// table fills it.
template <class Table>
struct UpperSlot {
  const char* name;
  size_t offset;
  bool (*filled)(const Table& table);
};

namespace detail {
template <class Member>
inline constexpr bool kIsFunctionSlot = false;
template <class Table, class Function>
inline constexpr bool kIsFunctionSlot<Function Table::*> =
    std::is_pointer_v<Function> && std::is_function_v<std::remove_pointer_t<Function>>;

template <class Table, auto Member>
bool SlotFilled(const Table& table) {
  static_assert(kIsFunctionSlot<decltype(Member)>, "a slot of a table of calls up is a function pointer");
  return table.*Member != nullptr;
}
}  // namespace detail

// The slot `member` of the record `Table`.
#define ZQR_UPPER_SLOT(Table, member) \
  ::title::base::UpperSlot<Table> { #member, offsetof(Table, member), &::title::base::detail::SlotFilled<Table, &Table::member> }

// Whether `slots` names every slot of `Table` once. Each named member is a function pointer
// (SlotFilled), so as many distinct places as the record has room for are all of its slots.
template <class Table>
consteval bool NamesEverySlot(std::span<const UpperSlot<Table>> slots) {
  static_assert(std::is_standard_layout_v<Table>);
  if (sizeof(Table) != slots.size() * sizeof(void (*)())) return false;
  for (size_t i = 0; i < slots.size(); ++i) {
    if (slots[i].offset % sizeof(void (*)()) != 0 || slots[i].offset >= sizeof(Table)) return false;
    for (size_t j = 0; j < i; ++j)
      if (slots[j].offset == slots[i].offset) return false;
  }
  return true;
}

// Adds "<table name>.<slot>" to `unfilled` for each slot that `table` leaves empty; for every
// slot when no table is installed (null).
template <class Table>
void AddUnfilledSlots(const char* table_name, const Table* table,
                      std::span<const UpperSlot<std::type_identity_t<Table>>> slots, std::vector<std::string>& unfilled) {
  for (const UpperSlot<Table>& slot : slots) {
    if (table == nullptr || !slot.filled(*table)) unfilled.push_back(std::string(table_name) + "." + slot.name);
  }
}

}  // namespace title::base
