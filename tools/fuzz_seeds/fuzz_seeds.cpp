// The seed inputs of the fuzz targets, one folder per target, each file a well-formed input of
// the target's format (or of the framing its harness puts around the format), made with the
// same builders the unit tests use. The output is the same from run to run.
#include <bit>
#include <cctype>
#include <cstring>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "platform/d3d/vulkan/pipeline_cache_file.h"
#include "platform/net/net_types.h"
#include "platform/net/peer_frame.h"
#include "platform/net/qos_packet.h"
#include "platform/xam/content_store.h"
#include "platform/xam/online_reads.h"
#include "platform/xam/online_sessions.h"
#include "platform/xam/profile_file.h"
#include "platform/xam/session_registry.h"
#include "rex/base/byte_order.h"
#include "testing/archive/archive_builder.h"
#include "testing/archive/resource_builders.h"
#include "testing/audio/cue_sheet_builder.h"
#include "testing/display/display_list_assembler.h"
#include "testing/display/strip_builder.h"
#include "testing/frontend/font_file_builder.h"
#include "testing/frontend_widgets/message_file_builder.h"
#include "testing/i960/assembler.h"
#include "testing/title_values/title_values_builder.h"
#include "title/board/copro/copro.h"
#include "title/net/lan/lan_beacon.h"
#include "title/net/messages/message_stream.h"
#include "title/net/messages/peer_messages.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

fs::path g_root;
int g_written = 0;

void Write(const std::string& target, const std::string& name, const Bytes& bytes) {
  const fs::path dir = g_root / target;
  fs::create_directories(dir);
  std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    std::fprintf(stderr, "zqr_make_fuzz_seeds: cannot write %s\n", (dir / name).c_str());
    std::exit(1);
  }
  ++g_written;
}

void Append(Bytes& to, const Bytes& more) { to.insert(to.end(), more.begin(), more.end()); }
void AppendBe32(Bytes& to, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) to.push_back(static_cast<uint8_t>(v >> s));
}

void MessageSeeds() {
  using test::frontend_widgets::MessageFileBuilder;
  MessageFileBuilder full;
  full.Set(0, "Create a save file?").Set(1, "Yes").Set(2, "No").Set(5272, "last");
  Write("title_frontend_message_fuzz", "full_table", full.Build());
  Write("title_frontend_message_fuzz", "one_text", MessageFileBuilder().Set(0, "one").Build(1));
  Write("title_frontend_message_fuzz", "three_texts", MessageFileBuilder().Set(0, "a").Set(2, "ccc").Build(3));
}

void WaveSeeds() {
  using test::audio::CueSheetBuilder;
  using test::audio::WaveBuilder;
  const Bytes mono16 = WaveBuilder::Pcm(test::audio::Sine(440, 0.01, 8000), 8000).Build();
  const Bytes stereo8 = WaveBuilder::Pcm(test::audio::Square(220, 0.01, 11025, 0.5f, 2), 11025, 2, 8).Build();
  WaveBuilder extra = WaveBuilder::Pcm(test::audio::Sine(880, 0.005, 22050), 22050);
  extra.extra_chunks.push_back({"LIST", Bytes(6, 'x')});
  Write("wave_reader_fuzz", "mono16", mono16);
  Write("wave_reader_fuzz", "stereo8", stereo8);
  Write("wave_reader_fuzz", "extra_chunk", extra.Build());
  const Bytes sheet = CueSheetBuilder()
                          .AddSine("decide", 660, 0.01, 8000)
                          .AddSquare("cancel", 330, 0.01, 8000, 0.5f, 2)
                          .AddSilence("rest", 0.005, 8000)
                          .Build();
  Write("cue_sheet_fuzz", "sheet", sheet);
  // The harness puts the magic in front of the input itself.
  Write("cue_sheet_fuzz", "sheet_without_magic", Bytes(sheet.begin() + 4, sheet.end()));
}

void XamSeeds() {
  using namespace platform::xam;
  // The profile files' harness: [control byte, file]. The control's bit 0 seals the file, bits
  // 1-4 plant profile folders of saves beside the identity (the player's, a named player's, the
  // default name's, one outside the program's XUIDs).
  const auto with_control = [](uint8_t control, const Bytes& file) {
    Bytes b = {control};
    Append(b, file);
    return b;
  };
  const Bytes identity = EncodeIdentityFile(Identity{0x0009000012345678ull, "Player1"});
  Write("xam_profile_file_fuzz", "identity", with_control(0x00, identity));
  std::map<uint32_t, UserProperty> settings;
  for (uint32_t i = 0; i < 4; ++i) settings[0x10040000u + i] = UserProperty{0x10040000u + i, kPropertyInt32, int64_t{i} * 7, {}};
  Write("xam_profile_file_fuzz", "settings", with_control(0x00, EncodeSettingsFile(settings)));
  Write("xam_profile_file_fuzz", "awards",
        with_control(0x00, EncodeAwardsFile({{0x0009000012345678ull, 1}, {0x0009000012345678ull, 9}})));
  // A damaged identity beside the player's saves and a named player's: the player's are taken.
  Write("xam_profile_file_fuzz", "damaged_identity", with_control(0x06, Bytes(identity.begin(), identity.end() - 3)));
  // One beside saves of two players that can both be the player's, and of those that cannot.
  Bytes flipped = identity;
  flipped[20] ^= 0x01;
  Write("xam_profile_file_fuzz", "two_candidates", with_control(0x1A, flipped));
  // A record sealed after a change of its payload: sound again.
  Write("xam_profile_file_fuzz", "sealed_identity", with_control(0x03, flipped));
  // The local services' harness: [control byte, file]; bit 0 of the control: the awards file
  // (else the settings file), bit 1: sealed by the harness, bits 2-7: the id asked besides.
  Write("xam_local_services_fuzz", "settings", with_control(0x04, EncodeSettingsFile(settings)));
  std::map<uint32_t, UserProperty> full_settings;
  for (uint32_t i = 0; i < kMaxStoredProfileSettings; ++i) {
    full_settings[0x10040100u + i] = UserProperty{0x10040100u + i, kPropertyInt32, int64_t{i} - 5, {}};
  }
  Write("xam_local_services_fuzz", "full_settings", with_control(0x08, EncodeSettingsFile(full_settings)));
  Write("xam_local_services_fuzz", "awards",
        with_control(0x09, EncodeAwardsFile({{0x0009000012345678ull, 1}, {0x0009000012345678ull, 9}})));
  std::vector<HeldAward> full_awards;
  for (uint32_t i = 0; i < kMaxStoredAwards; ++i) full_awards.push_back({0x0009000000000001ull + i % 7, i});
  Write("xam_local_services_fuzz", "full_awards", with_control(0x0D, EncodeAwardsFile(full_awards)));
  Bytes damaged_awards = EncodeAwardsFile({{0x0009000012345678ull, 3}});
  damaged_awards.back() ^= 0x40;
  Write("xam_local_services_fuzz", "damaged_awards", with_control(0x01, damaged_awards));
  Write("xam_content_metadata_fuzz", "metadata", EncodePackageMetadata({0x0009000012345678ull, u"Save data"}));
  Write("xam_content_metadata_fuzz", "empty_name", EncodePackageMetadata({1, u""}));
  // The enumeration harness: [name length, name, metadata length (2 bytes), metadata] per package.
  Bytes packages;
  const char* names[] = {"zqr_save_0", "zqr_save_1", "other"};
  for (uint32_t i = 0; i < 3; ++i) {
    const Bytes meta = EncodePackageMetadata({0x0009000000000A01ull, i == 2 ? u"" : u"Save data"});
    packages.push_back(static_cast<uint8_t>(std::strlen(names[i])));
    packages.insert(packages.end(), names[i], names[i] + std::strlen(names[i]));
    packages.push_back(static_cast<uint8_t>(meta.size()));
    packages.push_back(static_cast<uint8_t>(meta.size() >> 8));
    Append(packages, meta);
  }
  Write("xam_content_enumeration_fuzz", "three_packages", packages);
  // Damaged metadata beside a save file (name byte bit 6), a folder in the metadata's place
  // with a save file (bits 6 and 7), and damaged metadata alone.
  Bytes damaged;
  const char* damaged_names[] = {"zqr_save_0", "zqr_save_1", "zqr_save_2"};
  const uint8_t damaged_flags[] = {0x40, 0xC0, 0x00};
  for (uint32_t i = 0; i < 3; ++i) {
    Bytes meta = EncodePackageMetadata({0x0009000000000A01ull, u"Save data"});
    meta[20] ^= 0x01;
    damaged.push_back(static_cast<uint8_t>(std::strlen(damaged_names[i]) | damaged_flags[i]));
    damaged.insert(damaged.end(), damaged_names[i], damaged_names[i] + std::strlen(damaged_names[i]));
    damaged.push_back(static_cast<uint8_t>(meta.size()));
    damaged.push_back(static_cast<uint8_t>(meta.size() >> 8));
    Append(damaged, meta);
  }
  Write("xam_content_enumeration_fuzz", "damaged_packages", damaged);
  // The leaderboard table and the reads over it: three ranked rows and an unranked one.
  std::vector<StatsEntry> table = {
      {0x0009000000000A01ull, 1, 900, "Alpha", {{1, 30}, {2, 4}}},
      {0x0009000000000A02ull, 2, 700, "Beta", {{1, 20}}},
      {0x0009000000000A03ull, 3, 500, "Gamma", {}},
      {0x0009000000000A04ull, 0, 0, "", {{2, 1}}},
  };
  const Bytes stats = EncodeStatsTable(table);
  Write("xam_stats_table_fuzz", "table", stats);
  // The same rows as the payload of a record the harness seals (an odd first byte).
  Bytes payload = {0x01};
  payload.insert(payload.end(), stats.begin() + kProfileHeaderSize, stats.end());
  Write("xam_stats_table_fuzz", "rows", payload);
  SessionRecord r;
  for (uint8_t i = 0; i < 8; ++i) r.id.bytes[i] = static_cast<uint8_t>(i + 1);
  r.flags = 3;
  r.public_slots = 2;
  r.filled_public = 1;
  r.host_xuid = 0x0009000012345678ull;
  r.written_at_ms = 1000;
  r.host_name = u"Host";
  r.properties = {{0x10000001u, 1, 5}, {0x20000002u, 2, -1}};
  r.contexts = {{0x8001u, 1}};
  // The host's address names its link key (a print of any 16 bytes but zeros).
  platform::net::XnAddrFields host{0x7F000001, 4000, 4001, 4002, {1}, {}};
  for (uint8_t i = 0; i < 16; ++i) host.link_key_print[i] = static_cast<uint8_t>(0xA0 + i);
  r.host = platform::net::MakeXnAddr(host);
  Write("session_record_fuzz", "record", EncodeSessionRecord(r));
  // An older build's record, whose host address names no key.
  SessionRecord unnamed = r;
  unnamed.host = platform::net::MakeXnAddr({0x7F000001, 4000, 4001, 4002, {1}, {}});
  Write("session_record_fuzz", "no_link_key", EncodeSessionRecord(unnamed));
  Write("session_record_fuzz", "bare", EncodeSessionRecord(SessionRecord{}));
  // The folder harness: [choice, length (2 bytes), bytes] per entry, the registry's clock at
  // 1,800,000,000,000 ms. Two fresh sessions (one dated ahead), a stale one, one dated an hour
  // ahead, a folder, a FIFO, a hidden file and one of another name.
  const auto entry = [](uint8_t choice, const Bytes& bytes) {
    Bytes e = {choice, static_cast<uint8_t>(bytes.size()), static_cast<uint8_t>(bytes.size() >> 8)};
    Append(e, bytes);
    return e;
  };
  const uint64_t clock = 1'800'000'000'000ull;
  Bytes folder;
  const int64_t ages[4] = {2'000, -1'000, 40'000, -3'600'000};
  for (uint8_t i = 0; i < 4; ++i) {
    SessionRecord s = r;
    s.id.bytes[0] = static_cast<uint8_t>(0x10 + i);
    s.host_xuid += i;
    s.written_at_ms = static_cast<uint64_t>(static_cast<int64_t>(clock) - ages[i]);
    Append(folder, entry(i, EncodeSessionRecord(s)));
  }
  Append(folder, entry(4 | 2 << 3, {}));       // 4: a folder
  Append(folder, entry(5 | 3 << 3, {}));       // 5: a FIFO
  Append(folder, entry(6, EncodeSessionRecord(r)));
  Append(folder, entry(7, {1, 2, 3}));
  Write("session_folder_fuzz", "mixed_folder", folder);
  // A session file, then a flood of links to it: more entries than a scan reads.
  Bytes flood = entry(0 | 0x20, EncodeSessionRecord(r));
  Append(flood, entry(1 | 1 << 3 | 0x80, {}));
  Write("session_folder_fuzz", "flooded_folder", flood);
  // One file stamped with the clock and sealed by the harness, and one grown past the largest
  // size read.
  Bytes stamped = entry(0 | 0x20 | 0x40, EncodeSessionRecord(r));
  Append(stamped, entry(1 | 0x80, EncodeSessionRecord(r)));
  Write("session_folder_fuzz", "stamped_and_sealed", stamped);
  // A fresh record of a host whose address names its key beside an older build's that names none.
  Bytes keys = entry(0 | 0x20 | 0x40, EncodeSessionRecord(r));
  unnamed.id.bytes[0] = 0x77;
  Append(keys, entry(1 | 0x20 | 0x40, EncodeSessionRecord(unnamed)));
  Write("session_folder_fuzz", "named_and_unnamed_keys", keys);
}

// The display-list harness reads eight control bytes (base list, start word, polygon flag, the
// word where the input's words go, the frame choice and the colour flag), then list words.
Bytes ListInput(const test::display::ListAssembler& list, uint8_t base, uint8_t polygons, uint8_t colours) {
  Bytes b = {base, 0, 0, polygons, 0, 0, 0, colours};
  for (uint32_t w : list.words()) AppendBe32(b, w);
  return b;
}

void DisplayListSeeds() {
  using test::display::F32;
  using test::display::ListAssembler;
  using test::display::StripRecord;
  const float rows[3][4] = {{0.8f, -0.6f, 0, 4}, {0.6f, 0.8f, 0, 5}, {0, 0, 1, 60}};
  const float start[6] = {-8, -8, 30, 8, -8, 30};
  // Strips of every record mode and link, with depth bits, attribute steps and shading.
  std::vector<std::vector<uint32_t>> strips;
  const uint32_t modes[] = {1, 2, 3, 1, 2, 3};
  for (uint32_t i = 0; i < 6; ++i) {
    StripRecord s;
    s.mode = modes[i];
    s.link = i % 4;
    s.depth = i % 3;
    s.step = static_cast<int32_t>(i) - 3;
    s.shading = 5 * i;
    s.normal[2] = -1;
    s.first[0] = -8.0f + i;
    s.first[1] = 8;
    s.first[2] = 30;
    s.second[0] = 8.0f - i;
    s.second[1] = 8.0f + i;
    s.second[2] = 31;
    std::vector<uint32_t> w = {s.Header()};
    for (float f : s.normal) w.push_back(F32(f));
    for (float f : s.first) w.push_back(F32(f));
    for (float f : s.second) w.push_back(F32(f));
    strips.push_back(w);
  }
  for (uint32_t mode = 0; mode < 4; ++mode) {
    ListAssembler a;
    a.FrameParameters({{16, 32}, {256, 128}, {-1, 512}, {320, 240}, {0, -511}, {0, 0}})
        .ProjectionScale(320, 240)
        .LightDirection(0.3f, -0.5f, 0.8f)
        .ObjectMatrix(rows)
        .Translation(1, 2, 3)
        .Command(7, {3})
        .DrawStripGroup(0x10, 0x20, start, strips, 0, mode)
        .DrawStripGroup(0x10, 0x20, start, {strips[0], strips[3]}, 0, mode, 18)
        .End(15);
    Write("title_display_list_fuzz", fmt::format("strips_mode{}", mode), ListInput(a, 3, 1, mode & 1));
  }
  ListAssembler lit;
  lit.LightDirection(0, 0, 1).ObjectMatrix(rows).DrawObject(0, 0, 0x800000, 64).DrawObject(0x100, 0x200, 0x800040, 8, 2).End(15);
  Write("title_display_list_fuzz", "objects", ListInput(lit, 1, 1, 1));
}

// The geometry harness: eight key bytes (object, texture-coordinate and attribute keys with the
// job choice in bit 7 of the first), then region 4, region 5, the preload list and the two
// tables.
void GeometrySeeds() {
  using test::display::StripRecord;
  const float start[6] = {0, 0, 0, 10, 0, 0};
  std::vector<StripRecord> records;
  // A ribbon of quads that share corners, then triangles, so that welding finds repeats.
  for (uint32_t i = 0; i < 8; ++i) {
    StripRecord r;
    r.mode = i < 5 ? 1 : 2 + (i & 1);
    r.link = 1 + i % 3;
    r.step = static_cast<int32_t>(i % 4);
    r.shading = i;
    r.normal[2] = 1;
    r.first[0] = 0;
    r.first[1] = 10.0f * (i + 1);
    r.second[0] = 10;
    r.second[1] = 10.0f * (i + 1);
    records.push_back(r);
  }
  const std::vector<uint32_t> words = test::display::StripWords(start, records);
  for (uint8_t job = 0; job < 2; ++job) {
    Bytes b = {static_cast<uint8_t>(job << 7), 0, 0, 0, 0, 0, 0, 0x10};
    Bytes region4(0x2000, 0), region5(0x2000, 0), preload(0x400, 0), words_table(0x400, 0), halfwords(0x800, 0);
    for (size_t i = 0; i < words.size() && i * 4 + 4 <= region4.size(); ++i) rex::StoreBe32(region4.data() + i * 4, words[i]);
    for (size_t h = 0; h < 0x200; ++h) rex::StoreBe16(region5.data() + h * 2, static_cast<uint16_t>(0x100 + h * 3));
    // One preload entry naming the object, and table words that point at it.
    rex::StoreBe32(preload.data(), 0x800000);
    rex::StoreBe32(preload.data() + 4, 0);
    rex::StoreBe32(preload.data() + 8, 0x100);
    for (size_t i = 0; i < 0x100; ++i) rex::StoreBe32(words_table.data() + i * 4, 0x800000u + static_cast<uint32_t>(i) * 16);
    for (size_t i = 0; i < 0x400; ++i) rex::StoreBe16(halfwords.data() + i * 2, static_cast<uint16_t>(i * 2));
    Append(b, region4);
    Append(b, region5);
    Append(b, preload);
    Append(b, words_table);
    Append(b, halfwords);
    Write("title_display_geometry_fuzz", job ? "strip_ribbon_job" : "strip_ribbon", b);
  }
}

// The streamed-read harness: a choice byte (member, whole-archive mode, chunk ring), the ring's
// chunk length, then the archive.
void FileStreamSeeds() {
  using test::archive::ArchiveBuilder;
  using test::archive::PatternBytes;
  const Bytes text = PatternBytes(6000, 3);
  ArchiveBuilder b;
  b.AddStored("pad", PatternBytes(700)).AddGzip("z", text).Gap(5).AddStored("m", PatternBytes(3000, 9)).At(4096);
  const Bytes archive = b.Build();
  const uint8_t choices[] = {0x00, 0x01, 0x11, 0x05, 0x02};
  for (uint8_t c : choices) {
    Bytes input = {c, 0x00, 0x02};  // chunks of 512 + 512 bytes
    Append(input, archive);
    Write("title_files_stream_fuzz", fmt::format("archive_{:02x}", c), input);
  }
}

// The session harness: a role and step byte, then records of [connection choice, length,
// message]; or, with bit 7, a search result buffer.
Bytes Serialized(title::net::PeerMessage& m) {
  uint32_t size = 0;
  if (title::net::MeasureMessage(m, &size) != 0) std::exit(1);
  Bytes out(size);
  title::net::MessageStream s = title::net::MakeWriteStream(out.data(), size);
  if (title::net::SerializeMessage(s, m) != 0) std::exit(1);
  return out;
}

platform::net::XnAddr ConsoleAddress(uint8_t n) {
  platform::net::XnAddrFields f;
  f.ip = 0xC0000210u + n;
  f.game_port = 2000;
  f.link_port = 2001;
  f.qos_port = 2002;
  f.nonce[0] = n;
  return platform::net::MakeXnAddr(f);
}

void SessionSeeds() {
  using namespace title::net;
  const auto record = [](uint8_t connection, const Bytes& message) {
    Bytes r = {connection, static_cast<uint8_t>(message.size()), static_cast<uint8_t>(message.size() >> 8)};
    Append(r, message);
    return r;
  };
  RosterMessage roster;
  roster.count = 1;
  roster.records[0].address = ConsoleAddress(3);
  roster.records[0].playerCount = 1;
  roster.records[0].xuid = 0x1003;
  std::memcpy(roster.records[0].name, "Joe", 4);
  PlayerStatusMessage status;
  status.address = ConsoleAddress(1);
  status.time = 1234;
  PlayerInfoMessage info;
  info.address = ConsoleAddress(1);
  info.playerSlot = 1;
  ReadyMessage ready;
  ready.address = ConsoleAddress(1);
  ControlMessage control;
  control.address = ConsoleAddress(2);
  PeerTableAckMessage ack;
  ack.address = ConsoleAddress(1);
  MatchStartMessage start;
  start.count = 2;
  start.entries[0].peerId = 1;
  start.entries[1].peerId = 2;
  InputBlockMessage input;
  input.peerIndex = 1;
  input.length = 8;
  VoiceDataMessage voice;
  voice.userId = 0x1001;
  voice.length = 6;
  for (uint8_t role = 0; role < 2; ++role) {
    Bytes b = {static_cast<uint8_t>(role | 2)};
    Append(b, record(4 | 3, Serialized(roster)));  // a join request
    Append(b, record(0, Serialized(status)));
    Append(b, record(0 | 8, Serialized(info)));
    Append(b, record(1, Serialized(ready)));
    Append(b, record(0, Serialized(control)));
    Append(b, record(1, Serialized(ack)));
    Append(b, record(0 | 8, Serialized(input)));
    Append(b, record(1, Serialized(voice)));
    Append(b, record(0 | 8, Serialized(start)));
    Write("title_net_session_input_fuzz", role ? "host_lobby" : "client_lobby", b);
  }
  // Search results: the header, three results, each with its properties (its host's name and
  // XUID among them) and one context. The hosts are Ann and Ben, and Hana, this console's own
  // player, whose session is not listed.
  using platform::xam::XSessionSearchResult;
  using platform::xam::XUserContext;
  using platform::xam::XUserProperty;
  const std::u16string hosts[3] = {u"Ann", u"Hana", u"Ben"};
  constexpr uint32_t kResults = 3, kProps = 5;
  const uint32_t results_at = 8, props_at = results_at + kResults * sizeof(XSessionSearchResult);
  const uint32_t ctx_at = props_at + kResults * kProps * sizeof(XUserProperty);
  const uint32_t names_at = ctx_at + sizeof(XUserContext);
  Bytes buffer(names_at + kResults * 32, 0);
  const uint32_t header[2] = {kResults, results_at};
  std::memcpy(buffer.data(), header, sizeof header);
  for (uint32_t i = 0; i < kResults; ++i) {
    XSessionSearchResult r;
    r.info.session_id.bytes[0] = static_cast<uint8_t>(0x40 + i);
    platform::net::XnAddrFields host;
    host.ip = 0xC0000220u + i;
    host.game_port = 2000;
    host.link_port = 2001;
    host.qos_port = 2002;
    host.nonce[0] = static_cast<uint8_t>(i + 1);
    r.info.host_address = platform::net::MakeXnAddr(host);
    r.open_public_slots = 1;
    r.filled_public_slots = 1;
    r.property_count = kProps;
    r.properties_offset = props_at + i * kProps * sizeof(XUserProperty);
    r.context_count = 1;
    r.contexts_offset = ctx_at;
    std::memcpy(buffer.data() + results_at + i * sizeof r, &r, sizeof r);
    XUserProperty p[kProps];
    for (uint32_t k = 0; k < 3; ++k) {
      p[k].id = 0x10000001u + k;
      p[k].type = platform::xam::kPropertyInt32;
      p[k].value.i32 = static_cast<int32_t>(k + i);
    }
    p[3].id = 0x20008107u;  // the host's XUID
    p[3].type = platform::xam::kPropertyInt64;
    p[3].value.i64 = 0x0009000000000100 + i;
    p[4].id = 0x40008109u;  // the host's name, UTF-16 with its end
    p[4].type = platform::xam::kPropertyText;
    p[4].value.text.size = static_cast<uint32_t>(2 * (hosts[i].size() + 1));
    p[4].value.text.offset = names_at + i * 32;
    std::memcpy(buffer.data() + r.properties_offset, p, sizeof p);
    std::memcpy(buffer.data() + names_at + i * 32, hosts[i].data(), 2 * hosts[i].size());
  }
  const XUserContext c{0x8001u, 1};
  std::memcpy(buffer.data() + ctx_at, &c, sizeof c);
  // The joining console: the host's accept reply (its roster: this console at ConsoleAddress(9)
  // first, then the host and a third console), a message, then the host lost; a refusal with
  // each code; a loss before the reply.
  RosterMessage reply;
  reply.count = 3;
  for (uint8_t i = 0; i < 3; ++i) {
    PeerRecord& p = reply.records[i];
    p.address = ConsoleAddress(i == 0 ? 9 : i);
    p.playerCount = 1;
    p.peerId = i == 0 ? 3 : i - 1;
    p.peerIdCopy = p.peerId;
    p.xuid = 0x1000 + i;
    p.versionMagic = title::net::kVersionMagic;
    const std::string_view name = i == 0 ? "Me" : i == 1 ? "Host" : "Ann";
    std::memset(p.name, 0, sizeof p.name);
    std::memcpy(p.name, name.data(), name.size());
  }
  reply.settings[0] = 1;  // the game mode
  reply.settings[4] = 9;  // the first option
  Bytes joiner = {0x40};
  Append(joiner, record(0 | 8, Serialized(reply)));
  Append(joiner, record(3, Serialized(status)));
  Append(joiner, record(2 | 0x20 | 8, {}));
  Write("title_net_session_input_fuzz", "joiner_accepted_then_host_lost", joiner);
  Bytes refused = {0x40};
  for (uint8_t code = 1; code <= 4; ++code) Append(refused, record(1, {0, 0, 0, code}));
  Write("title_net_session_input_fuzz", "joiner_refused", refused);
  Bytes lost = {0x40};
  Append(lost, record(2 | 0x20, {}));
  Append(lost, record(0 | 4, Serialized(reply)));
  Write("title_net_session_input_fuzz", "joiner_lost", lost);
  // The host's lobby while the match runs (step 10) and while it ends (step 13): a peer's link
  // lost, then a message from it.
  for (uint8_t step_index : {4, 6}) {
    Bytes peer_lost = {static_cast<uint8_t>(1 | step_index << 1)};
    Append(peer_lost, record(0 | 0x10, {}));
    Append(peer_lost, record(1 | 0x10 | 8, {}));
    Append(peer_lost, record(0, Serialized(status)));
    Write("title_net_session_input_fuzz", fmt::format("host_peer_lost_step{}", step_index == 4 ? 10 : 13), peer_lost);
  }

  // Listed for the player to pick (byte 0 bit 1 clear), and taken at once by a quick match.
  Bytes search = {0x81};
  Append(search, buffer);
  Write("title_net_session_input_fuzz", "search_results", search);
  Bytes quick = {0x83};
  Append(quick, buffer);
  Write("title_net_session_input_fuzz", "search_results_quick_match", quick);
}

// The network harness: a split byte (both ports, in pieces of kQosPacketSize bytes), then
// data and keep-alive frames for the link port interleaved with probe-port packets.
void PeerInputSeeds() {
  using namespace platform::net;
  for (uint8_t mode = 0; mode < 3; ++mode) {
    const size_t piece = mode == 1 ? 16 : kQosPacketSize;
    Bytes frames, probes;
    const uint8_t text[6] = {'h', 'e', 'l', 'l', 'o', 0};
    AppendFrame(&frames, FrameType::kData, 0, 0, rex::ByteView(text, sizeof text));
    AppendFrame(&frames, FrameType::kData, 1, 0, rex::ByteView(text, 3));
    AppendFrame(&frames, FrameType::kKeepAlive, 0, 0, rex::ByteView());
    AppendFrame(&frames, FrameType::kGoodbye, 0, 0, rex::ByteView());
    const QosPacketKind kinds[4] = {QosPacketKind::kProbe, QosPacketKind::kAnswer, QosPacketKind::kHello,
                                    QosPacketKind::kHelloAck};
    for (uint32_t k = 0; k < 4; ++k) {
      QosPacket p;
      p.kind = kinds[k];
      p.kid.bytes[0] = 0x42;
      p.sequence = k;
      p.time = 1000 + k;
      uint8_t out[kQosPacketSize];
      WriteQosPacket(p, out);
      probes.insert(probes.end(), out, out + sizeof out);
    }
    // The harness's pieces alternate between the two ports when both are fed.
    Bytes input = {static_cast<uint8_t>(mode | (piece - 1) << 2)};
    if (mode == 1) {
      Append(input, frames);
    } else if (mode == 2) {
      Append(input, probes);
    } else {
      frames.resize((frames.size() + piece - 1) / piece * piece, 0);
      for (size_t f = 0, p = 0; f < frames.size() || p < probes.size(); f += piece, p += piece) {
        if (f < frames.size()) input.insert(input.end(), frames.begin() + f, frames.begin() + f + piece);
        else input.insert(input.end(), piece, 0);
        if (p < probes.size()) input.insert(input.end(), probes.begin() + p, probes.begin() + std::min(p + piece, probes.size()));
      }
    }
    Write("peer_input_fuzz", fmt::format("mode{}", mode), input);
  }
}

// The joining side of a peer link: the host's keys and accept, then data on both channels, a
// keep-alive, pair keys (this console first, then second) and this console's data, and a
// goodbye; a refusal; an accept before any keys; and this console leaving.
void PeerJoinSeeds() {
  using namespace platform::net;
  auto record = [](uint8_t op, const Bytes& payload) {
    Bytes r = {op, static_cast<uint8_t>(payload.size()), static_cast<uint8_t>(payload.size() >> 8)};
    Append(r, payload);
    return r;
  };
  auto pair_payload = [](uint8_t console) {
    XnAddrFields f;
    f.ip = 0xC0000210u + console;
    f.game_port = 2000;
    f.link_port = 2001;
    f.qos_port = 2002;
    f.nonce[0] = console;
    const XnAddr a = MakeXnAddr(f);
    Bytes p(a.bytes, a.bytes + kXnAddrSize);
    for (uint8_t i = 0; i < 32; ++i) p.push_back(static_cast<uint8_t>(console * 31 + i));
    return p;
  };
  const Bytes text = {'r', 'o', 's', 't', 'e', 'r'};
  Bytes joined = {3};
  Append(joined, record(4, text));
  Append(joined, record(4 | 8, {1, 2, 3}));
  Append(joined, record(5, {}));
  Append(joined, record(6 | 16, pair_payload(3)));
  Append(joined, record(6, pair_payload(4)));
  Append(joined, record(7, text));
  Append(joined, record(7 | 8, {9}));
  Append(joined, record(7 | 32, {}));
  Append(joined, record(5 | 8, {}));
  Write("peer_join_fuzz", "accepted", joined);
  Bytes refused = {1};
  Append(refused, record(3, {0, 0, 0, 2}));
  Write("peer_join_fuzz", "refused", refused);
  Bytes early = {0};
  Append(early, record(2, text));
  Write("peer_join_fuzz", "accept_without_keys", early);
  Bytes leaving = {3};
  Append(leaving, record(6 | 32, pair_payload(5)));
  Append(leaving, record(7 | 16, {}));
  Append(leaving, record(4, text));
  Write("peer_join_fuzz", "wrong_pair_number_then_leaving", leaving);
  // A relay's keys and accept, then the host's keys, an accept and data.
  Bytes relayed = {1 | 2 | 4};
  Append(relayed, record(1, {}));
  Append(relayed, record(2, text));
  Append(relayed, record(4, text));
  Write("peer_join_fuzz", "relay_key", relayed);
}

// The datagrams' check: sealed datagrams in order, out of order within the window, again, below
// the window, altered, and raw bytes.
void DatagramMacSeeds() {
  auto record = [](uint8_t op, uint16_t number, const Bytes& bytes) {
    Bytes r = {op, static_cast<uint8_t>(number), static_cast<uint8_t>(number >> 8), static_cast<uint8_t>(bytes.size())};
    Append(r, bytes);
    return r;
  };
  const Bytes block = {0, 18, 1, 0, 0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7};
  Bytes in_order;
  for (uint16_t n = 1; n <= 4; ++n) Append(in_order, record(1, n, block));
  Write("datagram_mac_fuzz", "in_order", in_order);
  Bytes hostile;
  Append(hostile, record(1, 10, block));
  Append(hostile, record(1, 8, block));
  Append(hostile, record(3, 0, {}));
  Append(hostile, record(1, 100, {1}));
  Append(hostile, record(1, 30, {2}));
  Append(hostile, record(2 | 5 << 2, 101, block));
  Append(hostile, record(0, 0, Bytes(30, 0x5A)));
  Append(hostile, record(1, 0, {}));
  Write("datagram_mac_fuzz", "replayed_old_altered_raw", hostile);
}

// The network settings: the ports in range and at their ends, out of range, not numbers, the
// addresses and the other values.
void NetConfigSeeds() {
  auto text = [](std::string_view s) { return Bytes(s.begin(), s.end()); };
  Write("net_config_fuzz", "in_range",
        text("0=40000\n1=127.0.0.1\n2=47002\n3=127.255.255.255\n4=2000\n5=30\n6=500\n7=2\n8=/tmp/sessions\n"));
  Write("net_config_fuzz", "ends", text("0=65533\n2=1\n"));
  Write("net_config_fuzz", "out_of_range", text("0=-5\n2=0\n4=5\n"));
  Write("net_config_fuzz", "beacon_out_of_range", text("0=47010\n2=65536\n"));
  Write("net_config_fuzz", "not_numbers", text("0=abc\n1=localhost\n5=x\n"));
}

uint32_t Crc32(const Bytes& bytes, size_t from) {
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = from; i < bytes.size(); ++i) {
    c ^= bytes[i];
    for (int k = 0; k < 8; ++k) c = (c & 1u) != 0 ? (c >> 1) ^ 0xEDB88320u : c >> 1;
  }
  return c ^ 0xFFFFFFFFu;
}

// The loaded slot's harness: a control byte (users, the package and its maker), then the
// save file read into slot 0 (its payload is slot 1 too).
// The slot as a fresh start writes it: no awards, the 13 option words, volumes 5 and 5,
// auto-save on, preset 0 with its codes and side flag 1.
Bytes DefaultSlot() {
  Bytes slot;
  for (uint32_t w : {0u, 0u, 0u, 0u, 0u, 5u, 1u, 0u, 1u, 1u, 4u, 0u, 1u, 1u, 1u, 4u, 0u, 5u, 5u, 1u, 0u}) AppendBe32(slot, w);
  for (uint8_t b : {1, 0, 0, 7, 0, 8, 0, 9, 0, 10, 0, 9, 0, 10, 0, 110, 0, 110, 0, 0}) slot.push_back(b);
  slot.resize(4204, 0);
  return slot;
}

// The save file of a slot: version 100, the backup tag, the payload's CRC-32 and length, all
// big-endian, then the payload.
Bytes SaveFile(const Bytes& payload) {
  Bytes file;
  AppendBe32(file, 100);
  AppendBe32(file, 0x20110812);
  AppendBe32(file, 0);
  AppendBe32(file, static_cast<uint32_t>(payload.size()));
  Append(file, payload);
  const uint32_t crc = Crc32(file, 16);
  for (int s = 0; s < 4; ++s) file[8 + static_cast<size_t>(s)] = static_cast<uint8_t>(crc >> (24 - 8 * s));
  return file;
}

void SaveSlotSeeds() {
  const Bytes fresh = DefaultSlot();
  Bytes input = {0x18};  // user 0, the package on the device, the user's making
  Append(input, SaveFile(fresh));
  Write("title_live_save_slot_fuzz", "fresh_slots", input);
  // Options at the ends of their ranges, every kept award, a second user and a custom preset.
  Bytes changed = fresh;
  for (size_t i = 0; i < 4; ++i) changed[i] = 0xFF;
  const uint32_t options[2] = {2, 0xFFFFFFFBu};
  for (size_t i = 0; i < 2; ++i)
    for (int s = 0; s < 4; ++s) changed[16 + 4 * i + static_cast<size_t>(s)] = static_cast<uint8_t>(options[i] >> (24 - 8 * s));
  changed[83] = 3;  // preset 3
  Bytes second = {0x4D};  // user 1 and a second user, the package another profile's, resealed
  Append(second, SaveFile(changed));
  Write("title_live_save_slot_fuzz", "changed_slots", second);
}

// The answer buffers' harness: a settings block (control 2: its address word an offset) or a
// profile block (control 3 with a record size in the high bits).
void ProfileAnswerSeeds() {
  Bytes settings = {0x02};
  const uint32_t ids[5] = {0x10040015, 0x10040027, 0x10040026, 0x10040003, 0x10040005};
  const uint32_t values[5] = {2, 1, 1, 3, 7};
  AppendBe32(settings, 5);
  AppendBe32(settings, 8);
  for (uint32_t i = 0; i < 5; ++i) {
    Bytes record(40, 0);
    for (int s = 0; s < 4; ++s) {
      record[16 + static_cast<size_t>(s)] = static_cast<uint8_t>(ids[i] >> (24 - 8 * s));
      record[32 + static_cast<size_t>(s)] = static_cast<uint8_t>(values[i] >> (24 - 8 * s));
    }
    record[24] = 1;
    Append(settings, record);
  }
  Write("title_live_profile_answers_fuzz", "settings", settings);
  Bytes block;
  AppendBe32(block, 100);
  AppendBe32(block, 0x0133048F);
  AppendBe32(block, 0);
  AppendBe32(block, 64);
  for (uint32_t i = 0; i < 64; ++i) block.push_back(static_cast<uint8_t>(i * 7));
  const uint32_t crc = Crc32(block, 16);
  for (int s = 0; s < 4; ++s) block[8 + static_cast<size_t>(s)] = static_cast<uint8_t>(crc >> (24 - 8 * s));
  Bytes download = {static_cast<uint8_t>(3 | 2 << 2)};  // a record of 74 bytes
  Append(download, block);
  Write("title_live_profile_answers_fuzz", "profile_block", download);
}

// The board memory harness: a frame (control 0) of eight vertices and two quads, and a
// display snapshot (control 0x3F: patterns and colours; 5: colours only) with tile map
// entries, layer registers and line tables.
void BoardMemorySeeds() {
  Bytes frame = {0x00, 0x00, 0x08};
  for (uint32_t v = 0; v < 8; ++v) {
    const float fields[8] = {static_cast<float>(v * 16), static_cast<float>((v & 2) * 16), 0.5f, 0, 0.25f, 0.75f, 1.0f, 3.0f};
    uint8_t raw[32];
    std::memcpy(raw, fields, sizeof raw);
    const uint32_t colour = 0xFF808080u;
    std::memcpy(raw + 12, &colour, 4);
    frame.insert(frame.end(), raw, raw + sizeof raw);
  }
  const uint8_t quads[2][12] = {{0x08, 0x00, 0x00, 0x00, 0, 0, 0x00, 0x00, 0x00, 0x00, 0x80, 0x01},
                                {0x14, 0x00, 0x00, 0x10, 1, 0, 0x00, 0x04, 0x00, 0x00, 0x00, 0x0E}};
  for (const auto& q : quads) frame.insert(frame.end(), q, q + 12);
  Write("title_display_board_memory_fuzz", "frame", frame);
  Bytes tiles = {0x3F};
  Bytes snapshot(0x9C24 + 64, 0);
  for (size_t i = 0; i < 0x9000; i += 2) snapshot[i + 1] = static_cast<uint8_t>(i / 2);
  for (size_t r = 0; r < 16; ++r) snapshot[0x9000 + r] = static_cast<uint8_t>(r * 3);
  snapshot[0x9020] = 1;
  snapshot[0x9023] = 2;
  for (size_t i = 0x9024; i < snapshot.size(); ++i) snapshot[i] = static_cast<uint8_t>(i);
  Append(tiles, snapshot);
  Write("title_display_board_memory_fuzz", "tiles", tiles);
  tiles[0] = 0x05;
  Write("title_display_board_memory_fuzz", "tiles_without_patterns", tiles);
}

// Pad scripts: every command once on its own line (the waits on odd lines, which the harness
// answers, so the script reaches its exit), a wait on an even line that is never answered (in
// a script of three steps, which finds no capture), and every button name.
void PadScriptSeeds() {
  auto text = [](std::string_view t) { return Bytes(t.begin(), t.end()); };
  Write("pad_script_fuzz", "every_command",
        text("wait \"at the title screen\"\n"
             "# every command once\n"
             "user 1\n"
             "press a\n"
             "hold dpad_down 3\n"
             "idle 2\n"
             "random 7 4\n"
             "capture shot1.png\n"
             "wait \"the # inside a text\"\n"
             "texts texts.json   # a comment after a step\n"
             "\n"
             "user 0\n"
             "press START\n"
             "exit\n"));
  Write("pad_script_fuzz", "unanswered_wait",
        text("texts none.json\nwait \"a line that never comes\"\nexit\n"));
  Write("pad_script_fuzz", "every_button",
        text("press lstick_up\npress lstick_down\npress lstick_left\npress lstick_right\n"
             "press dpad_up\npress dpad_down\npress dpad_left\npress dpad_right\n"
             "press x\npress a\npress b\npress y\n"
             "hold left_shoulder 2\nhold right_shoulder 2\nhold left_trigger 2\nhold right_trigger 2\n"
             "press start\npress back\nuser 3\nidle 1\r\n"));
}

// Key bindings: one line per hid.keybind_* setting in the mapper's order (the left stick's up,
// down, left and right, the d-pad's, X, A, B, Y, the shoulders, the triggers, START, BACK).
void KeyBindingSeeds() {
  auto text = [](std::string_view t) { return Bytes(t.begin(), t.end()); };
  Write("key_binding_fuzz", "every_binding",
        text("W\nS\nA\nD\nUp\nDown\nLeft\nRight\nJ\nK, Space\nL\nI\nQ\nE\nShift+Z\nCtrl+C\n"
             "Return, Ctrl+Alt+Return\nEscape\n"));
  Write("key_binding_fuzz", "shared_keys",
        text("Keypad 8\nKeypad 2\nKeypad 4\nKeypad 6\nShift+Up\nUp\n\n\nK\nK\nShift+K\nAlt+Shift+K\n"));
}

// The resource readers, one seed per choice byte (see the harness): the definitions, the bank
// definitions, a bank image, a record file, the definitions loaded, a group's record file and
// image archive loaded, and a loaded block with its item offset.
void ResourceSeeds() {
  using namespace test::archive;
  const Bytes definitions = BuildDefinitionsFile({
      {3, "menu", "menu.farc", {{12, "c"}, {10, "a"}, {11, "b"}}, {{0x10006, "i1"}, {0x10005, "i0"}}},
      {9, "empty", "empty.farc", {}, {{0x10000, "x"}}},
  });
  const Bytes records = BuildRecordFile({GroupRecordBytes(1, 1.5f, 2.5f, 64, 32), GroupRecordBytes(0, 0, 0, 8, 8),
                                         GroupRecordBytes(7, 0, 0, 8, 8)});
  BankFileBuilder bank;
  const uint32_t item = bank.AddFullItem(true);
  bank.AddEmptyItem();
  const Bytes bank_file = bank.Build();
  auto with = [](uint8_t choice, const Bytes& bytes) {
    Bytes out = {choice};
    Append(out, bytes);
    return out;
  };
  Write("title_files_resources_fuzz", "definitions", with(0, definitions));
  Write("title_files_resources_fuzz", "bank_definitions",
        with(1, BuildBankDefinitionsFile({{7, "intro", "intro", 1, {{1, "a"}, {2, "b"}}}, {2, "menu", "menu", 0, {}}})));
  Write("title_files_resources_fuzz", "bank_image", with(2, bank_file));
  Write("title_files_resources_fuzz", "record_file", with(3, records));
  Write("title_files_resources_fuzz", "definitions_loaded", with(4, definitions));
  Bytes group = {5, static_cast<uint8_t>(records.size()), static_cast<uint8_t>(records.size() >> 8)};
  Append(group, records);
  Append(group, BuildImageArchive(1));
  Write("title_files_resources_fuzz", "group_loaded", group);
  Bytes block = {6};
  AppendBe32(block, item);
  Append(block, bank_file);
  Write("title_files_resources_fuzz", "loaded_block", block);
}

// The i960 target's input: a mode byte (0: a bare processor), 32 bytes for g0-g7, then the
// program from address 0. Programs that run a timer, read its register, call procedures with
// their frames in work RAM, reach a leaf by bal and return from it by bx, and end at hooks
// (index 1 stops the run, 4 raises interrupt 0, 2 runs the instruction before again).
void CpuSeeds() {
  const uint32_t bases[8] = {0x500000, 0xF00000, 0x540000, 0xE80000, 0x500100, 0, 0, 0};
  const char* programs[][2] = {
      {"calls_and_timer", R"(
              mov     g2, fp
              lda     64(g2), sp
              lda     30, r4
              st      r4, 4(g1)          # timer 1
              lda     40, g8
      loop:   addo    r4, r5, r6
              xor     r6, r4, r7
              ld      4(g1), r8          # its register while it runs
              addo    r8, r7, r7
              call    sub
              st      r7, (g0)
              hook    2
              subo    1, g8, g8
              cmpobne 0, g8, loop
              hook    1
      sub:    ld      (g0), r4
              addo    1, r4, r4
              st      r4, 4(g4)
              bal     leaf
              ret
      leaf:   addo    1, g9, g9
              bx      (g14))"},
      {"interrupt_and_timers", R"(
              mov     g2, fp
              lda     64(g2), sp
              lda     0xFF, r4
              st      r4, 4(g3)          # every source unmasked
              lda     5, r4
              st      r4, (g1)           # timer 0 expires at once
              lda     200, r4
              st      r4, 8(g1)          # timer 2 later
      loop:   addo    1, r5, r5
              ld      8(g1), r6
              call    sub
              hook    4
              cmpobne r5, g8, loop
              hook    1
      sub:    ld      (g1), r7
              addo    r7, r6, r6
              ret)"},
  };
  for (const auto& [name, text] : programs) {
    Bytes input = {0x00};
    for (uint32_t b : bases) {
      for (int k = 0; k < 4; ++k) input.push_back(static_cast<uint8_t>(b >> (8 * k)));
    }
    const test::i960::Program program = test::i960::Assemble(text, 0);
    Append(input, program.bytes);
    Write("title_board_cpu_fuzz", name, input);
  }
}

}  // namespace

// The title's values file: the standard one, and one with every sound value, every
// coprocessor constant, other hook sites, a program without source and one lighting level of
// its own.
void TitleValuesSeeds() {
  auto bytes = [](const std::string& text) { return Bytes(text.begin(), text.end()); };
  test::title_values::TitleValuesBuilder standard;
  Write("title_core_title_values_fuzz", "standard", bytes(standard.Text()));
  test::title_values::TitleValuesBuilder full;
  full.HookSites(0x2000);
  full.document()["sound"]["menu_tracks"] = std::vector<int>(19, -1);
  full.document()["sound"]["commands"].push_back({{"code", 0x00AE1402}, {"category", 2}, {"cue", nullptr}});
  full.document()["shaders"]["fixed_function"][5] = "";
  full.document()["lighting"] = {{"ambient_level", 0.1}};
  // Every coprocessor constant that has a rule value, given.
  const title::board::CoproConstants rule{};
  nlohmann::json& constants = full.document()["coprocessor"]["constants"];
  for (const auto& [key, value] :
       {std::pair{"pi", rule.pi}, {"half_pi", rule.halfPi}, {"minus_half_pi", rule.minusHalfPi}, {"minus_pi", rule.minusPi},
        {"minus_one", rule.minusOne}, {"angle_units_per_radian", rule.angleUnitsPerRadian},
        {"tangent_scale_a", rule.tangentScaleA}, {"tangent_scale_b", rule.tangentScaleB}}) {
    constants[key] = static_cast<double>(value);
  }
  constants["double_two"] = rule.doubleTwo;
  constants["arc_tangent_coefficients"] = rule.arcTangentCoefficients;
  Write("title_core_title_values_fuzz", "full", bytes(full.Text()));
}

// Title folders as [name, NUL, 4-byte little-endian length, bytes] files: the values file with
// the digests of seven small region files beside it, the same found under names in another
// case, and folders whose region file has other bytes or is missing.
void TitleFolderSeeds() {
  auto file = [](Bytes& folder, std::string_view name, const Bytes& bytes) {
    folder.insert(folder.end(), name.begin(), name.end());
    folder.push_back(0);
    const uint32_t n = static_cast<uint32_t>(bytes.size());
    for (int shift = 0; shift < 32; shift += 8) folder.push_back(static_cast<uint8_t>(n >> shift));
    Append(folder, bytes);
  };
  test::title_values::TitleValuesBuilder values;
  std::vector<std::pair<std::string, Bytes>> regions;
  for (uint32_t i = 0; i < title::board::kRegionCount; ++i) {
    const std::string name = values.document()["regions"][i]["file"];
    Bytes bytes(16 + 8 * i);
    for (size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<uint8_t>(i * 31 + k);
    values.Region(i, name, bytes);
    regions.emplace_back(name, bytes);
  }
  const std::string text = values.Text();
  auto folder = [&](bool upper_names, int changed, int missing) {
    Bytes out;
    file(out, upper_names ? "ZQR_TITLE.JSON" : "zqr_title.json", Bytes(text.begin(), text.end()));
    for (int i = 0; i < static_cast<int>(regions.size()); ++i) {
      if (i == missing) continue;
      std::string name = regions[i].first;
      if (upper_names) {
        for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      }
      Bytes bytes = regions[i].second;
      if (i == changed) bytes[3] ^= 0x40;
      file(out, name, bytes);
    }
    return out;
  };
  Write("title_core_title_folder_fuzz", "matching", folder(false, -1, -1));
  Write("title_core_title_folder_fuzz", "other_case", folder(true, -1, -1));
  Write("title_core_title_folder_fuzz", "changed_region", folder(false, 4, -1));
  Write("title_core_title_folder_fuzz", "missing_region", folder(false, -1, 6));
}

// The launcher's command calls: [command, fault (7: none)], the argument text, NUL, the
// settings file, NUL, the files below the scratch folder ("$SCRATCH" is its path), for each
// command over a title folder, a stored copy, a mod and a cache; and the settings file and the
// player's folders alone.
void LauncherSeeds() {
  auto text = [](std::string_view t) { return Bytes(t.begin(), t.end()); };
  const std::string settings =
      "{\n  \"guestResolution\": \"1080p\",\n  \"msaaMode\": \"1x\",\n  \"offscreenRtHalfRes\": false,\n"
      "  \"frameSkip30Fps\": false,\n  \"skipIntroLogos\": true,\n  \"screenMode\": \"windowed\",\n"
      "  \"gameDataPath\": \"$SCRATCH/app/_unpacked\",\n  \"onboardingCompleted\": true,\n"
      "  \"windowFullscreen\": false\n}\n";
  const std::string files =
      "game/default.xex=XEX2\ngame/zqr_title.json={}\ngame/Data/Bank.def=bank\ngame/Data/sub/\n"
      "nested/_unpacked/default.xex=XEX2\nnested/zqr_title.json={}\n"
      "app/_unpacked/default.xex=XEX2\napp/_unpacked/Data/a.bin=abc\napp/cache/shader.bin=12345\n"
      "app/vk_cache/p.bin=1\napp/mods/first/mod.json={\"id\":\"first\",\"name\":\"First\",\"version\":\"1.0\"}\n"
      "app/mods/second/readme.txt=x";
  const std::pair<const char*, std::string> calls[] = {
      {"load_settings", "{}"},
      {"save_settings",
       "{\"settings\":{\"guestResolution\":\"480p\",\"msaaMode\":\"game\",\"offscreenRtHalfRes\":true,"
       "\"frameSkip30Fps\":true,\"skipIntroLogos\":false,\"screenMode\":\"fullscreen\",\"gameDataPath\":\"\","
       "\"onboardingCompleted\":false,\"windowFullscreen\":true}}"},
      {"validate_game_dir", "{\"path\":\" $SCRATCH/game \"}"},
      {"import_game_dir", "{\"sourcePath\":\"$SCRATCH/game\"}"},
      {"delete_game_data", "{}"},
      {"clear_shader_cache", "{}"},
      {"launch_game", "{}"},
      {"get_game_status", "{}"},
      {"list_mods", "{}"},
      {"open_mods_folder", "{}"},
      {"open_releases_page", "{}"},
  };
  for (size_t i = 0; i < std::size(calls); ++i) {
    Bytes in = {static_cast<uint8_t>(i), 7};
    Append(in, text(calls[i].second));
    in.push_back(0);
    Append(in, text(settings));
    in.push_back(0);
    Append(in, text(files));
    Write("zqr_launcher_commands_fuzz", calls[i].first, in);
  }
  // The nested selection (F/_unpacked with the values file in F), and an import whose second
  // file copy fails for want of space.
  Bytes nested = {3, 7};
  Append(nested, text("{\"sourcePath\":\"$SCRATCH/nested/_unpacked\"}"));
  nested.push_back(0);
  nested.push_back(0);
  Append(nested, text(files));
  Write("zqr_launcher_commands_fuzz", "import_nested", nested);
  Bytes full = {3, 0x08 | 0};  // the second data copy fails, ENOSPC
  Append(full, text("{\"sourcePath\":\"$SCRATCH/game\"}"));
  full.push_back(0);
  Append(full, text(settings));
  full.push_back(0);
  Append(full, text(files));
  Write("zqr_launcher_commands_fuzz", "import_disk_full", full);

  Write("zqr_launcher_settings_fuzz", "stored", text(settings));
  Write("zqr_launcher_settings_fuzz", "partial", text("{\"guestResolution\":\"720p\",\"gameDataPath\":\"/games/q\"}"));
  // Folders: mods as "name\x01mod.json" pieces and title files as "path\x03content" pieces,
  // separated by \x02.
  Write("zqr_launcher_folders_fuzz", "mods_and_title",
        text("first\x01{\"id\":\"first\",\"name\":\"First\"}\x02second\x02" "default.xex\x03XEX2\x02"
             "Zqr_Title.JSON\x03{}\x02" "Data/Bank.def\x03" "bank"));
  Write("zqr_launcher_folders_fuzz", "nested_title",
        text("  padded \x01{}\x02_unpacked/default.xex\x03XEX2\x02_unpacked/Data/x\x03" "123\x02zqr_title.json\x03{}"));
}

// Command lines as the launcher writes them and as a player types them, arguments split at NUL.
void OptionSeeds() {
  auto line = [](std::initializer_list<std::string_view> args) {
    Bytes out;
    for (std::string_view a : args) {
      if (!out.empty()) out.push_back(0);
      out.insert(out.end(), a.begin(), a.end());
    }
    return out;
  };
  Write("host_option_values_fuzz", "launcher_line",
        line({"--title.game_root=/home/ann/.local/share/com.zqrvexo.launcher/_unpacked", "--zqr.screen_mode=wide16_9",
              "--gpu.vsync=false", "--log.level=info", "--app.user_root=/tmp/zqr_ann"}));
  Write("host_option_values_fuzz", "online_line",
        line({"--xam.live=true", "--xam.user_name=Ben", "--xam.user_xuid=0x0009000000000202", "--net.port_base=47020",
              "--net.bind_addr=192.168.1.11", "--net.input_log_ram=0x3300:76"}));
  Write("host_option_values_fuzz", "rewritten_options",
        line({"--zqr.skip_intro_logos", "--gpu.vulkan.offscreen_rt_scale", "2", "--gpu.vulkan.frame_skip=1",
              "--gpu.vulkan.force_1x_msaa=true", "--ui.video_mode_width", "1280", "--hid.mnk_mode=false"}));
}

// Console paths: names in another case than on disc, a whole path with its device (after a
// byte 0), one that tries to leave the folder, and non-ASCII bytes.
void HostPathSeeds() {
  auto text = [](std::string_view t) { return Bytes(t.begin(), t.end()); };
  Write("rex_files_host_path_fuzz", "other_case", text("data\\bank.DEF"));
  Write("rex_files_host_path_fuzz", "nested", text("MIXED CASE\\sub.folder\\A.B.C"));
  Bytes device = text("game:\\DEFAULT.XEX");
  device.insert(device.begin(), 0);
  Write("rex_files_host_path_fuzz", "with_device", device);
  Write("rex_files_host_path_fuzz", "leaving", text("Data\\..\\..\\etc\\passwd"));
  Write("rex_files_host_path_fuzz", "utf8", text("CAF\xc3\xa9\\X"));
}

// Levels of texels: [format, pitch (2 bytes), x (2 bytes), y, selectors] and the level's bytes,
// for a block format of each kind and a four-byte one.
void TexelSeeds() {
  auto level = [](uint8_t format, uint16_t pitch, uint16_t x, uint8_t y, uint8_t selectors, size_t bytes) {
    Bytes out = {format, static_cast<uint8_t>(pitch), static_cast<uint8_t>(pitch >> 8), static_cast<uint8_t>(x),
                 static_cast<uint8_t>(x >> 8), y, selectors};
    for (size_t i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(i * 37 + 11));
    return out;
  };
  Write("platform_d3d_texel_formats_fuzz", "dxt1", level(18, 16, 2, 1, 0x88, 64));
  Write("platform_d3d_texel_formats_fuzz", "dxt45", level(20, 32, 5, 2, 0xD1, 128));
  Write("platform_d3d_texel_formats_fuzz", "rgba8", level(6, 32, 7, 3, 0x1A, 256));
}

// Font files: both file faces with glyphs (the swapped codes among them), a block for a face
// that matches nothing, a face given twice, and one without blocks.
void FontSeeds() {
  using test::frontend::FontFileBuilder;
  Write("title_frontend_font_fuzz", "two_faces",
        FontFileBuilder()
            .Add({.faceId = 1, .flags = 2, .scaleNumerator = 1, .scaleDenominator = 2, .columns = 16,
                  .glyphs = {{.code = 0x41, .column = 1, .row = 4, .advance = 30}, {.code = 0xE033, .advance = 12}}})
            .Add({.faceId = 2, .glyphs = {{.code = 0xE01C, .narrow = 1, .advance = 8}, {.code = 0xFFFF, .advance = 1}}})
            .Build());
  Write("title_frontend_font_fuzz", "unmatched_and_repeated",
        FontFileBuilder()
            .Add({.faceId = 7, .glyphs = {{.code = 0x20, .advance = 4}}})
            .Add({.faceId = 1, .glyphs = {{.code = 0x42, .advance = 5}}})
            .Add({.faceId = 1, .flags = 2, .glyphs = {{.code = 0x42, .advance = 6}, {.code = 0x42, .advance = 7}}})
            .Build());
  Write("title_frontend_font_fuzz", "no_blocks", FontFileBuilder().Build());
}

// The pipeline cache file of the harness's device and driver: keys and driver data, no keys,
// and one of another driver.
void PipelineCacheSeeds() {
  using namespace platform::d3d;
  const PipelineCacheOwner owner{0x10005, 0x1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}};
  const Bytes driver = {0x20, 0, 0, 0, 1, 0, 0, 0, 0xAA, 0xBB, 0xCC, 0xDD};
  Write("pipeline_cache_file_fuzz", "keys_and_data",
        WritePipelineCacheFile(owner, {3, 0x1234, 0xFFFFFFFFFFFFFFFFull}, rex::ByteView(driver.data(), driver.size())));
  Write("pipeline_cache_file_fuzz", "no_keys", WritePipelineCacheFile(owner, {}, rex::ByteView(driver.data(), 4)));
  PipelineCacheOwner other = owner;
  other.uuid[0] = 0x77;
  Write("pipeline_cache_file_fuzz", "another_driver", WritePipelineCacheFile(other, {5}, rex::ByteView()));
}

// The beacon's datagrams, each [length (2 bytes, big-endian), bytes]: the searcher takes the
// nonce of the first one, so the replies below are the answers to its probe. A datagram shorter
// than a reply of at least two bytes is, to the list of found sessions after the beacons, the
// erase of the run from its byte 0 to its byte 1.
void LanSeeds() {
  using namespace title::net;
  const uint8_t nonce[8] = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8};
  const auto datagram = [](Bytes& to, const Bytes& bytes) {
    to.push_back(static_cast<uint8_t>(bytes.size() >> 8));
    to.push_back(static_cast<uint8_t>(bytes.size()));
    Append(to, bytes);
  };
  const auto head = [](uint32_t word, const uint8_t* n) {
    Bytes b;
    AppendBe32(b, kBeaconMagic);
    AppendBe32(b, word);
    b.insert(b.end(), n, n + 8);
    return b;
  };
  const auto reply = [&](const uint8_t* n, uint8_t id, uint32_t players, const std::u16string& name) {
    SessionAdvert a;
    for (size_t i = 0; i < name.size() && i + 1 < kHostNameUnits; ++i) a.hostName[i] = name[i];
    std::memset(a.sessionInfo.sessionId.bytes, id, 8);
    for (uint8_t i = 0; i < 36; ++i) a.sessionInfo.hostAddress.bytes[i] = static_cast<uint8_t>(0x40 + i);
    std::memset(a.sessionInfo.keyExchangeKey.bytes, 0x77, 16);
    a.publicSlots = 3;
    a.filledSlots = players;
    a.playerSlots = 2;
    for (uint8_t i = 0; i < 8; ++i) a.options[i] = static_cast<uint8_t>(1 + i);
    a.latencySettled = 1;
    Bytes b = head(0, n);
    b.resize(kBeaconReplySize);
    PackSessionAdvert(a, rex::MutableByteView(b.data() + 16, kSessionAdvertSize));
    return b;
  };
  const uint8_t other[8] = {9, 9, 9, 9, 9, 9, 9, 9};
  // Three sessions, one heard again with another count, the searcher's own probe coming back,
  // a reply to another console's search, then runs of the list erased.
  Bytes search;
  datagram(search, reply(nonce, 1, 1, u"Ann"));
  datagram(search, reply(nonce, 2, 2, u"Bob"));
  datagram(search, head(1, nonce));
  datagram(search, reply(nonce, 1, 2, u"Ann"));
  datagram(search, reply(nonce, 3, 0, u"A name longer than sixteen units"));
  datagram(search, reply(other, 4, 1, u"Eve"));
  datagram(search, {1, 2});
  datagram(search, {3, 200});
  datagram(search, {0, 1});
  Write("title_net_lan_fuzz", "search_replies", search);
  // More sessions than the searcher keeps; the list cut at its front and past its end.
  Bytes full;
  for (uint8_t id = 1; id <= kMaxBeaconResults + 2; ++id) datagram(full, reply(nonce, id, id % 3, u"Host"));
  datagram(full, {0, 4});
  datagram(full, {40, 50});
  datagram(full, {30, 10});
  Write("title_net_lan_fuzz", "more_than_kept", full);
  // The host's side: probes it answers, a short probe, a short reply and a datagram without the
  // magic.
  Bytes host;
  datagram(host, head(1, nonce));
  datagram(host, head(7, other));
  Bytes short_probe = head(1, nonce);
  short_probe.resize(12);
  datagram(host, short_probe);
  Bytes short_reply = reply(nonce, 5, 1, u"Cut");
  short_reply.resize(100);
  datagram(host, short_reply);
  datagram(host, Bytes(kBeaconReplySize, 0x5A));
  Write("title_net_lan_fuzz", "host_probes", host);
}

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: zqr_make_fuzz_seeds <folder>\n");
    return 2;
  }
  g_root = argv[1];
  MessageSeeds();
  WaveSeeds();
  XamSeeds();
  DisplayListSeeds();
  GeometrySeeds();
  FileStreamSeeds();
  SessionSeeds();
  PeerInputSeeds();
  TitleValuesSeeds();
  SaveSlotSeeds();
  ProfileAnswerSeeds();
  BoardMemorySeeds();
  OptionSeeds();
  HostPathSeeds();
  TexelSeeds();
  TitleFolderSeeds();
  LauncherSeeds();
  CpuSeeds();
  PadScriptSeeds();
  KeyBindingSeeds();
  ResourceSeeds();
  PeerJoinSeeds();
  DatagramMacSeeds();
  NetConfigSeeds();
  LanSeeds();
  PipelineCacheSeeds();
  FontSeeds();
  std::printf("zqr_make_fuzz_seeds: %d seeds in %s\n", g_written, g_root.c_str());
  return 0;
}
