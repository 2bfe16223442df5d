/*
 * Checks the simulated network through its host backends: repeatable traces, rates of loss,
 * duplication and reordering, exact delays, partitions, broadcast, and streams from connect to
 * reset. Nothing waits in real time: the tests move a fake clock by hand. Receiving does not
 * block, so -EAGAIN is how a test sees that something has not arrived yet.
 */
#include "testing/net/fake_network.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <iostream>
#include <set>

#include "rex/clock/clock.h"
#include "testing/clock/fake_clock.h"

namespace test::net {
namespace {

constexpr uint32_t kA = 0xC0000201, kB = 0xC0000202;

class FakeNetworkTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (HasFailure()) std::cout << net_.TrafficLog();
  }
  // One millisecond is 50,000 guest ticks. The product is taken in 64 bits so that long steps do
  // not overflow.
  void Step(uint32_t ms = 1) { clock_.Advance(uint64_t{ms} * 50'000); }
  rex::FakeClockSource clock_{50'000};
  FakeNetwork net_{5};
};

// Sends `count` numbered datagrams from A to B over a link with the rules, one per ms, and
// returns the numbers in the order B reads them.
std::vector<uint32_t> SendNumbered(FakeNetwork& net, rex::FakeClockSource& clock, const LinkRules& rules, int count) {
  auto& a = net.AddHost(kA);
  auto& b = net.AddHost(kB);
  net.SetLink(kA, kB, rules);
  int sa = a.OpenDatagram(), sb = b.OpenDatagram();
  b.Bind(sb, {0, 9000}, false);
  std::vector<uint32_t> got;
  auto drain = [&] {
    uint8_t buf[8];
    HostEndpoint from;
    while (b.RecvFrom(sb, rex::MutableByteView(buf, sizeof buf), &from) == 4) got.push_back(rex::LoadBe32(buf));
  };
  for (int i = 0; i < count; ++i) {
    uint8_t bytes[4];
    rex::StoreBe32(bytes, static_cast<uint32_t>(i));
    a.SendTo(sa, rex::ByteView(bytes, 4), {kB, 9000});
    // Reading after every millisecond makes the result show the order of arrival, not just the set
    // of numbers.
    clock.Advance(50'000);
    drain();
  }
  // Waits past the longest hold-back, which is twice the delay plus 4 ms. With a delay of 3 that
  // is 10 ms, and this waits 19, so nothing is left in flight.
  clock.Advance(uint64_t{rules.delay_ms * 3 + 10} * 50'000);
  drain();
  return got;
}

TEST_F(FakeNetworkTest, OneSeedGivesOneDeliveryTrace) {
  LinkRules rules{0.1, 0.05, 0.1, 3, false};
  FakeNetwork first(42), second(42), other(43);
  uint64_t start = rex::Clock::QueryGuestTickCount();
  auto a = SendNumbered(first, clock_, rules, 500);
  // Events carry absolute times, so the second run has to start at the same tick for the two logs
  // to be equal.
  clock_.Set(start);
  auto b = SendNumbered(second, clock_, rules, 500);
  clock_.Set(start);
  auto c = SendNumbered(other, clock_, rules, 500);
  EXPECT_EQ(a, b);
  EXPECT_EQ(first.Events(), second.Events());
  EXPECT_NE(a, c);
}

TEST_F(FakeNetworkTest, LossDuplicationAndReorderingRatesHoldOverTenThousandDatagrams) {
  FakeNetwork& net = net_;
  const int n = 10'000;
  auto got = SendNumbered(net, clock_, LinkRules{0.10, 0.05, 0.10, 2, false}, n);
  double lost = static_cast<double>(net.Count(TrafficKind::kLost)) / n;
  double dup = static_cast<double>(net.Count(TrafficKind::kDuplicated)) / n;
  size_t late = 0;
  uint32_t highest = 0;
  std::multiset<uint32_t> seen(got.begin(), got.end());
  for (uint32_t v : got) {
    // A datagram is late if a higher number was read before it. A second copy arriving right
    // behind the first equals highest and is not counted.
    if (v < highest) ++late;
    highest = std::max(highest, v);
  }
  EXPECT_NEAR(lost, 0.10, 0.015);
  EXPECT_NEAR(dup, 0.9 * 0.05, 0.01);                  // of the datagrams not lost
  // About 0.9 * 0.10 = 0.09 comes from first copies held back and 0.9 * 0.05 * 0.10 = 0.0045 from
  // second copies, well within the tolerance.
  EXPECT_NEAR(static_cast<double>(late) / n, 0.10, 0.03);  // arrived behind a later one
  EXPECT_EQ(got.size(), n - net.Count(TrafficKind::kLost) + net.Count(TrafficKind::kDuplicated));
  // Nothing arrives that was not sent, and nothing arrives three times.
  for (uint32_t v : seen) {
    EXPECT_LT(v, static_cast<uint32_t>(n));
    EXPECT_LE(seen.count(v), 2u);
  }
}

TEST_F(FakeNetworkTest, DelayPartitionAndBroadcast) {
  FakeNetwork& net = net_;
  auto& a = net.AddHost(kA);
  auto& b = net.AddHost(kB);
  net.SetLinkBoth(kA, kB, LinkRules{0, 0, 0, 10, false});
  int sa = a.OpenDatagram(), sb = b.OpenDatagram(), sb2 = b.OpenDatagram();
  ASSERT_EQ(b.Bind(sb, {0, 5000}, true), 0);
  ASSERT_EQ(b.Bind(sb2, {0, 5000}, true), 0);
  // Reuse has to be asked for by both sockets, so this bind fails although the two existing ones
  // allow it.
  EXPECT_EQ(b.Bind(b.OpenDatagram(), {0, 5000}, false), -EADDRINUSE);
  uint8_t byte = 7, buf[4];
  HostEndpoint from;
  a.SendTo(sa, rex::ByteView(&byte, 1), {kB, 5000});
  // Stops 1 ms short of the 10 ms delay; the next step lands exactly on the due time, when the
  // datagram becomes readable.
  Step(9);
  EXPECT_EQ(b.RecvFrom(sb, rex::MutableByteView(buf, 4), &from), -EAGAIN);
  Step(1);
  EXPECT_EQ(b.RecvFrom(sb, rex::MutableByteView(buf, 4), &from), 1);
  EXPECT_EQ(from.ip, kA);
  // A broadcast needs the option and reaches every any-address socket on the port.
  EXPECT_EQ(a.SendTo(sa, rex::ByteView(&byte, 1), {0xFFFFFFFF, 5000}), -EACCES);
  a.SetBroadcast(sa, true);
  a.SendTo(sa, rex::ByteView(&byte, 1), {0xFFFFFFFF, 5000});
  Step(10);
  EXPECT_EQ(b.RecvFrom(sb, rex::MutableByteView(buf, 4), &from), 1);
  EXPECT_EQ(b.RecvFrom(sb2, rex::MutableByteView(buf, 4), &from), 1);
  // A cut cable drops datagrams.
  net.Partition(kA, kB, true);
  a.SendTo(sa, rex::ByteView(&byte, 1), {kB, 5000});
  Step(20);
  EXPECT_EQ(b.RecvFrom(sb, rex::MutableByteView(buf, 4), &from), -EAGAIN);
  EXPECT_EQ(net.Count(TrafficKind::kPartitioned), 1u);
  // No host has this address, so the send counts as having no listener and leaves the partition
  // count alone.
  a.SendTo(sa, rex::ByteView(&byte, 1), {0xC0000209, 5000});
  EXPECT_EQ(net.Count(TrafficKind::kNoListener), 1u);
}

TEST_F(FakeNetworkTest, StreamsAreOrderedStallOverACutCableAndEnd) {
  FakeNetwork& net = net_;
  auto& a = net.AddHost(kA);
  auto& b = net.AddHost(kB);
  net.SetLinkBoth(kA, kB, LinkRules{0.5, 0.5, 0.5, 5, false});  // datagram rules do not touch streams
  int listener = b.Listen({kB, 7000}, 4);
  ASSERT_GE(listener, 0);
  int client = a.Connect({kB, 7000});
  HostEndpoint peer;
  EXPECT_EQ(a.ConnectResult(client), -EINPROGRESS);
  EXPECT_EQ(b.Accept(listener, &peer), -EAGAIN);
  Step(5);
  int server = b.Accept(listener, &peer);
  ASSERT_GE(server, 0);
  Step(5);
  // This poll is also what makes the client usable: without it the sends below would return
  // -EAGAIN.
  EXPECT_EQ(a.ConnectResult(client), 0);
  for (uint8_t i = 0; i < 100; ++i) a.Send(client, rex::ByteView(&i, 1));
  Step(5);
  uint8_t buf[256];
  ASSERT_EQ(b.Recv(server, rex::MutableByteView(buf, sizeof buf)), 100);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(buf[i], i);

  net.Partition(kA, kB, true);
  uint8_t x = 1;
  // Queued despite the cut. It falls due during the 100 ms, so it can be read as soon as the
  // partition is lifted, with no further step.
  a.Send(client, rex::ByteView(&x, 1));
  Step(100);
  EXPECT_EQ(b.Recv(server, rex::MutableByteView(buf, sizeof buf)), -EAGAIN);
  net.Partition(kA, kB, false);
  EXPECT_EQ(b.Recv(server, rex::MutableByteView(buf, sizeof buf)), 1);

  a.Close(client);
  EXPECT_EQ(b.Recv(server, rex::MutableByteView(buf, sizeof buf)), -EAGAIN);
  Step(5);
  EXPECT_EQ(b.Recv(server, rex::MutableByteView(buf, sizeof buf)), 0);
  EXPECT_EQ(b.Send(server, rex::ByteView(&x, 1)), -EPIPE);

  int refused = a.Connect({kB, 7001});
  Step(10);
  EXPECT_EQ(a.ConnectResult(refused), -ECONNREFUSED);
  int second = a.Connect({kB, 7000});
  Step(10);
  int accepted = b.Accept(listener, &peer);
  // The second client never polled ConnectResult and is still connecting, but Recv tests for a
  // reset first and so returns -ECONNRESET, not -ENOTCONN.
  net.ResetStreams(kA, kB);
  EXPECT_EQ(a.Recv(second, rex::MutableByteView(buf, sizeof buf)), -ECONNRESET);
  EXPECT_EQ(b.Recv(accepted, rex::MutableByteView(buf, sizeof buf)), -ECONNRESET);
}

}  // namespace
}  // namespace test::net
