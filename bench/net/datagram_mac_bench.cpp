// The code of a voice-and-data datagram (platform/net/datagram_mac.h), per datagram of 64 title
// bytes, against the C library's one-shot HMAC call over the same 72 bytes, in the same run:
//   OneShotHmac   HMAC(EVP_sha256(), ...): the algorithm fetched, the contexts made, keyed and
//                 freed on every call (the baseline)
//   Seal          a pair's seal: the title's bytes, the number and the code
//   Open          a pair's check of a sealed datagram (the code computed and compared; the
//                 number, taken once, is a replay after that)
// The figure is Seal / OneShotHmac and Open / OneShotHmac. Host instructions per seal:
//   valgrind --tool=callgrind --collect-atstart=no
//     --toggle-collect='platform::net::DatagramSeal::Seal(*'
//     datagram_mac_bench --benchmark_filter=DatagramMac_Seal
// (one command line), the inclusive count of DatagramSeal::Seal over its calls.
#include <benchmark/benchmark.h>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdint>
#include <vector>

#include "platform/net/datagram_mac.h"

namespace {

using namespace platform::net;

constexpr size_t kTitleBytes = 64;

DatagramKeys BenchKeys() {
  DatagramKeys k;
  for (size_t i = 0; i < k.send.size(); ++i) {
    k.send[i] = static_cast<uint8_t>(i * 7 + 1);
    k.receive[i] = static_cast<uint8_t>(i * 7 + 1);
  }
  return k;
}

std::vector<uint8_t> TitleBytes() {
  std::vector<uint8_t> b(kTitleBytes);
  for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i * 13);
  return b;
}

void BM_DatagramMac_OneShotHmac(benchmark::State& state) {
  const DatagramKey key = BenchKeys().send;
  std::vector<uint8_t> bytes = TitleBytes();
  bytes.resize(kTitleBytes + kDatagramSequenceBytes, 0);
  uint8_t digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  for (auto _ : state) {
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), bytes.data(), bytes.size(), digest, &length);
    benchmark::DoNotOptimize(digest);
  }
}
BENCHMARK(BM_DatagramMac_OneShotHmac);

void BM_DatagramMac_Seal(benchmark::State& state) {
  DatagramSeal seal(BenchKeys());
  const std::vector<uint8_t> bytes = TitleBytes();
  std::vector<uint8_t> out;
  for (auto _ : state) {
    seal.Seal(rex::ByteView(bytes.data(), bytes.size()), &out);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_DatagramMac_Seal);

void BM_DatagramMac_Open(benchmark::State& state) {
  DatagramSeal sender(BenchKeys()), receiver(BenchKeys());
  const std::vector<uint8_t> bytes = TitleBytes();
  std::vector<uint8_t> wire;
  sender.Seal(rex::ByteView(bytes.data(), bytes.size()), &wire);
  size_t size = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(receiver.Open(rex::ByteView(wire.data(), wire.size()), &size));
  }
}
BENCHMARK(BM_DatagramMac_Open);

}  // namespace
