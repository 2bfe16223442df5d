// Event channels: sixteen channels, each a newest-first list of subscribers taken from one
// fixed pool of 128 nodes; a raise calls the subscribers oldest first.
#include "title/memory/memory.h"

namespace title::memory {
namespace {
constinit EventChannelTable g_event_channels;
}  // namespace

EventChannelTable& GlobalEventChannels() { return g_event_channels; }

// Puts all nodes back into the free list and empties and enables every channel, so earlier
// subscriptions are lost.
uint32_t EventChannelTable::Init() {
  for (auto& n : pool_) {
    const uint32_t generation = n.generation;
    n = EventSubscriber{};
    n.generation = generation;  // kept, so a raise in progress cannot mistake a reused node
  }
  // Chains the nodes in number order, 1 to 128. Numbering starts at 1 because 0 marks the end of a
  // list.
  for (uint32_t k = 1; k < kEventSubscriberCount; ++k) {
    Node(k).next = k + 1;
    Node(k + 1).previous = k;
  }
  free_head_ = 1;
  for (auto& c : channels_) {
    c.enabled = 1;
    c.first = 0;
  }
  dispatching_ = 1;
  return 1;
}

// Only the call that turns dispatching off answers 1. The subscribers stay in their lists, but
// raising, subscribing and unsubscribing do nothing until the next Init.
uint32_t EventChannelTable::Shutdown() {
  if (dispatching_ == 0) return 0;
  dispatching_ = 0;
  return 1;
}

void EventChannelTable::SetReady() {
  if (started_ == 0) started_ = 1;
}

// Works from a copy of the subscriber list, because a callback may subscribe or unsubscribe and so
// change the links during the raise. A subscriber added by a callback is first called at the next
// raise.
void EventChannelTable::Raise(uint32_t channel, uint32_t parameter) {
  if (dispatching_ != 1 || channel >= kEventChannelCount) return;
  if (channels_[channel].enabled != 1 || channels_[channel].first == 0) return;
  struct Collected {
    uint32_t node;
    uint32_t generation;
    EventCallback callback;
    uint32_t context;
  };
  std::array<Collected, kEventSubscriberCount> collected;
  uint32_t count = 0;
  for (uint32_t n = channels_[channel].first; n != 0 && count < kEventSubscriberCount; n = Node(n).next) {
    const EventSubscriber& s = Node(n);
    if (s.callback != nullptr && s.enabled != 0) collected[count++] = {n, s.generation, s.callback, s.context};
  }
  // Oldest subscriber first. A node removed (or removed and taken again) by an earlier
  // callback of this raise is skipped.
  while (count > 0) {
    // The copy is read from its end: nodes collected from the head as 5, 3, 2 are called as 2, 3,
    // 5.
    const Collected& c = collected[--count];
    const EventSubscriber& s = Node(c.node);
    // The generation catches a node that was freed and taken again: collected at generation 4, it
    // now holds 5, and its new owner must not be called through the old entry.
    if (s.enabled == 0 || s.generation != c.generation) continue;
    c.callback(c.context, parameter);
  }
}

// Answers 0 after shutdown, for a channel out of range, for an exhausted pool, or when the same
// callback and context are already on this channel. The same pair may still subscribe to other
// channels.
uint32_t EventChannelTable::Subscribe(uint32_t channel, EventCallback callback, uint32_t context,
                                      uint8_t at_tail) {
  if (dispatching_ == 0 || channel >= kEventChannelCount) return 0;
  bool duplicate = false;
  for (uint32_t n = channels_[channel].first; n != 0; n = Node(n).next)
    if (Node(n).callback == callback && Node(n).context == context) duplicate = true;
  // Checked before any link is changed, so a refused subscription leaves the pool and the channel
  // as they were.
  if (free_head_ == 0 || duplicate) return 0;
  const uint32_t number = free_head_;
  EventSubscriber& node = Node(number);
  free_head_ = node.next;
  if (free_head_ != 0) Node(free_head_).previous = node.previous;
  node.callback = callback;
  node.context = context;
  node.previous = 0;
  node.next = 0;
  node.enabled = 1;
  ++node.generation;
  EventChannel& c = channels_[channel];
  // Zero puts the node at the head, where a raise calls it last. Otherwise it goes to the tail and
  // is called before those already there: with A at the head and B behind it, adding C at the tail
  // gives the order C, B, A.
  if (at_tail == 0) {
    if (c.first != 0) {
      node.next = c.first;
      node.previous = Node(c.first).previous;
      Node(c.first).previous = number;
    }
    c.first = number;
  } else if (c.first != 0) {
    uint32_t last = c.first;
    while (Node(last).next != 0) last = Node(last).next;
    Node(last).next = number;
    node.previous = last;
  } else {
    c.first = number;
  }
  return 1;
}

uint32_t EventChannelTable::Unsubscribe(uint32_t channel, EventCallback callback, uint32_t context) {
  if (dispatching_ == 0 || channel >= kEventChannelCount) return 0;
  EventChannel& c = channels_[channel];
  uint32_t n = c.first;
  while (n != 0 && !(Node(n).callback == callback && Node(n).context == context)) n = Node(n).next;
  if (n == 0) return 0;
  EventSubscriber& node = Node(n);
  // The node is taken out of the channel while its links are still intact; they are cleared only
  // afterwards.
  if (c.first == n) c.first = node.next;
  if (node.previous != 0) Node(node.previous).next = node.next;
  if (node.next != 0) Node(node.next).previous = node.previous;
  node.previous = node.next = node.context = 0;
  node.callback = nullptr;
  node.enabled = 0;
  // The node goes to the head of the free list, so the very next subscription reuses it. Its
  // generation is left alone here and rises when it is taken.
  node.next = free_head_;
  if (free_head_ != 0) {
    node.previous = Node(free_head_).previous;
    Node(free_head_).previous = n;
  }
  free_head_ = n;
  return 1;
}

// The free functions from here on all work on the one global table.
uint32_t InitEventChannels() { return g_event_channels.Init(); }
uint32_t ShutdownEventChannels() { return g_event_channels.Shutdown(); }
void SetEventSystemReady() { g_event_channels.SetReady(); }
void RaiseEvent(uint32_t channel, uint32_t parameter) { g_event_channels.Raise(channel, parameter); }
uint32_t SubscribeEvent(uint32_t channel, EventCallback callback, uint32_t context, uint8_t at_tail) {
  return g_event_channels.Subscribe(channel, callback, context, at_tail);
}
uint32_t UnsubscribeEvent(uint32_t channel, EventCallback callback, uint32_t context) {
  return g_event_channels.Unsubscribe(channel, callback, context);
}

}  // namespace title::memory
