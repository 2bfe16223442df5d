/*
 * Checks the WAVE reader and the cue sheet parser on small images built in memory, with expected
 * samples worked out by hand. For each format one group of tests decodes good input and compares
 * the result, and another feeds a table of damaged images, each of which must be refused with a
 * message holding the text given for it. The damaged images come from a good one by cutting it, by
 * changing a field of its builder or by overwriting bytes in place. Both tables end by parsing the
 * undamaged image, which shows that the refusals come from the damage.
 */
#include <cstring>

#include <gtest/gtest.h>

#include "platform/audio/audio_constants.h"
#include "platform/audio/cue_sheet.h"
#include "platform/audio/wave_reader.h"
#include "testing/audio/cue_sheet_builder.h"

namespace platform::audio {
namespace {

using test::audio::CueSheetBuilder;
using test::audio::WaveBuilder;

// The view borrows the vector's bytes. A temporary passed here lives to the end of the full
// expression, long enough for a decode call whose result owns its samples.
rex::ByteView View(const std::vector<uint8_t>& bytes) { return rex::ByteView(bytes.data(), bytes.size()); }

// Writes the low byte first, as WAVE data wants: 16384 is 0x4000 and becomes 00 40, and -32768
// becomes 00 80.
std::vector<uint8_t> Le16Samples(std::initializer_list<int16_t> values) {
  std::vector<uint8_t> out;
  for (int16_t v : values) {
    out.push_back(static_cast<uint8_t>(v));
    // Going through uint16_t makes the shift work on the bit pattern, without a sign extension.
    out.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
  }
  return out;
}

TEST(WaveReader, DecodesEightAndSixteenBitMonoAndStereo) {
  WaveBuilder eight;
  eight.bits = 8;
  // The lowest, middle and highest unsigned bytes: (0 - 128) / 128 is -1, 128 gives 0 and 255
  // gives 127/128, so full scale upwards stays just below 1.
  eight.data = {0, 128, 255};
  WaveBuilder sixteen;
  sixteen.channels = 2;
  // Four values in two channels make two frames, stored left, right, left, right; the decoded
  // samples keep that order.
  sixteen.data = Le16Samples({-32768, 32767, 0, 16384});
  // A chunk we do not read, of odd size with its pad byte, before the samples.
  sixteen.extra_chunks = {{"LIST", {1, 2, 3}}};

  auto a = DecodeWave(View(eight.Build()));
  ASSERT_TRUE(a) << a.error().message;
  EXPECT_EQ(a->channels, 1u);
  EXPECT_EQ(a->samples, (std::vector<float>{-1.0f, 0.0f, 127.0f / 128.0f}));
  auto b = DecodeWave(View(sixteen.Build()));
  ASSERT_TRUE(b) << b.error().message;
  EXPECT_EQ(b->channels, 2u);
  EXPECT_EQ(b->frames, 2u);
  EXPECT_EQ(b->samples, (std::vector<float>{-1.0f, 32767.0f / 32768.0f, 0.0f, 0.5f}));
}

TEST(WaveReader, ResamplesLinearlyToTheOutputRate) {
  WaveBuilder w;
  w.rate = 24000;
  // At half the output rate three frames become six. Output frame 1 lies at source position 0.5,
  // giving 0 + 0.25 * 0.5 = 0.125; frame 3 lies midway between 0.25 and -0.25, giving 0.
  w.data = Le16Samples({0, 8192, -8192});
  auto clip = DecodeWave(View(w.Build()));
  ASSERT_TRUE(clip) << clip.error().message;
  // Every second frame lies halfway; past the last frame it repeats.
  EXPECT_EQ(clip->samples, (std::vector<float>{0.0f, 0.125f, 0.25f, 0.0f, -0.25f, -0.25f}));
}

TEST(WaveReader, MalformedFilesGiveAnErrorAndNoClip) {
  const WaveBuilder good = WaveBuilder::Pcm(test::audio::Sine(1000.0, 0.01, 48000), 48000);
  struct Case {
    std::string name;
    std::vector<uint8_t> image;
    const char* text;  // in the error
  };
  std::vector<Case> cases;
  // Cut at and next to every boundary, with the RIFF size as written and made to fit the cut.
  for (size_t cut : good.Boundaries()) {
    for (size_t at : {cut - 1, cut, cut + 1}) {
      std::vector<uint8_t> image = test::audio::Truncated(good.Build(), at);
      cases.push_back({"cut at " + std::to_string(at), image, ""});
      // From 12 bytes on, the RIFF size word exists and at - 8 is at least 4, the least the reader
      // takes. With the size made to fit, the refusal has to come from the chunk walk: cut at 20,
      // the size is 12 and the 'fmt ' header promises a body of which nothing is left.
      if (at >= 12) {
        rex::StoreLe32(image.data() + 4, static_cast<uint32_t>(at - 8));
        cases.push_back({"cut at " + std::to_string(at) + " with its RIFF size", image, ""});
      }
    }
  }
  // Each case changes its own copy of the good builder, so no change carries over to the next
  // case.
  auto with = [&](const char* name, const char* text, auto change) {
    WaveBuilder w = good;
    change(w);
    cases.push_back({name, w.Build(), text});
  };
  with("data chunk longer than the file", "runs past the end", [](WaveBuilder& w) { w.data_size = static_cast<uint32_t>(w.data.size() + 100); });
  with("RIFF size past the file", "RIFF size", [](WaveBuilder& w) { w.riff_size = 1u << 20; });
  // The reader looks at format, channels, bits, rate and block align in that order, and reports
  // the first that is wrong. The data is resized to whole frames of the new format (ten of 3 bytes
  // here), so that the field under test is the one at fault.
  with("24-bit samples", "24-bit", [](WaveBuilder& w) { w.bits = 24; w.data.resize(30); });
  // 32 bits would be refused too, but the format is tested first and so names the error.
  with("float samples", "format 3", [](WaveBuilder& w) { w.format = 3; w.bits = 32; w.data.resize(40); });
  // Zero channels would give frames of 0 bytes; the channel check has to come before the reader
  // divides by that size.
  with("zero channels", "0 channels", [](WaveBuilder& w) { w.channels = 0; w.block_align = 2; });
  with("three channels", "3 channels", [](WaveBuilder& w) { w.channels = 3; w.data.resize(6 * 10); });
  with("rate 0", "sample rate 0", [](WaveBuilder& w) { w.rate = 0; });
  with("rate below 8000", "sample rate 7999", [](WaveBuilder& w) { w.rate = 7999; });
  with("rate above 192000", "sample rate 192001", [](WaveBuilder& w) { w.rate = 192001; });
  with("wrong block align", "block align", [](WaveBuilder& w) { w.block_align = 4; });
  with("short fmt chunk", "fewer than 16", [](WaveBuilder& w) { w.fmt_size = 14; });
  with("partial frame", "whole frames", [](WaveBuilder& w) { w.data.resize(w.data.size() - 1); });
  with("two data chunks", "two 'data'", [](WaveBuilder& w) { w.extra_chunks = {{"data", {0, 0}}}; });
  with("two fmt chunks", "two 'fmt '", [](WaveBuilder& w) { w.extra_chunks = {{"fmt ", std::vector<uint8_t>(16)}}; });
  // Overwrites one four-byte id and leaves the sizes alone, so the walk still steps over the
  // chunk, now as an unknown one. The ids stand at 0 (RIFF), 8 (WAVE), 12 ('fmt ') and 36 ('data',
  // after 12 + 8 + 16 bytes).
  auto renamed = [&](const char* name, size_t at, const char* text) {
    std::vector<uint8_t> image = good.Build();
    std::memcpy(image.data() + at, "junk", 4);
    cases.push_back({name, image, text});
  };
  renamed("not RIFF", 0, "not a RIFF WAVE");
  renamed("not WAVE", 8, "not a RIFF WAVE");
  renamed("no fmt chunk", 12, "no 'fmt '");
  renamed("no data chunk", 36, "no 'data'");
  // Longer than the longest clip once resampled from 8 kHz: refused before decoding.
  WaveBuilder long_clip;
  long_clip.bits = 8;
  long_clip.rate = 8000;
  // Resampling from 8000 Hz gives six output frames for each source frame, so this is the smallest
  // count that passes the limit: the source alone would fit, its resampled length does not.
  long_clip.data.assign(kMaxClipFrames / 6 + 1, 128);
  cases.push_back({"longer than the longest clip", long_clip.Build(), "longer than the longest clip"});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto info = ReadWaveInfo(View(c.image));
    auto clip = DecodeWave(View(c.image));
    // Stops the test if a clip comes back, because the lines below read the error, which a
    // successful result does not hold.
    ASSERT_FALSE(clip);
    EXPECT_FALSE(info);
    EXPECT_EQ(clip.error().kind, rex::ErrorKind::kInvalidArgument);
    EXPECT_NE(clip.error().message.find(c.text), std::string::npos) << clip.error().message;
  }
  EXPECT_TRUE(DecodeWave(View(good.Build())));
}

TEST(CueSheet, ParsesNamedClips) {
  const std::vector<uint8_t> sheet = CueSheetBuilder()
                                         .AddSine("bgm_01", 1000.0, 0.1, 22050)
                                         .AddSilence("Quiet", 0.05)
                                         .AddSquare("quiet", 100.0, 0.02, 48000, 0.5f, 2)
                                         .Build();
  auto clips = ParseCueSheet(View(sheet));
  ASSERT_TRUE(clips) << clips.error().message;
  ASSERT_EQ(clips->size(), 3u);
  EXPECT_EQ((*clips)[0].name, "bgm_01");
  // 0.1 s at 22050 Hz is 2205 source frames, and 2205 * 48000 / 22050 is 4800.
  EXPECT_EQ((*clips)[0].clip.frames, 4800u);
  EXPECT_EQ((*clips)[1].name, "Quiet");
  EXPECT_EQ((*clips)[2].clip.channels, 2u);
  EXPECT_TRUE(IsCueSheetContainer(View(sheet)));
  EXPECT_FALSE(IsCueSheetContainer(View(std::vector<uint8_t>{'Z', 'Q', 'C'})));

  // A sheet without entries is valid: it parses to an empty list, not to an error.
  auto empty = ParseCueSheet(View(CueSheetBuilder().Build()));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

TEST(CueSheet, MalformedSheetsGiveAnErrorAndNoClips) {
  const CueSheetBuilder good_builder = CueSheetBuilder().AddSine("one", 1000.0, 0.01).AddSine("two", 500.0, 0.01);
  const std::vector<uint8_t> good = good_builder.Build();
  struct Case {
    std::string name;
    std::vector<uint8_t> image;
    const char* text;
  };
  std::vector<Case> cases;
  for (size_t cut : good_builder.Boundaries()) {
    for (size_t at : {cut - 1, cut, cut + 1}) {
      cases.push_back({"cut at " + std::to_string(at), test::audio::Truncated(good, at), ""});
    }
  }
  cases.push_back({"cut inside the last clip", test::audio::Truncated(good, good.size() - 1), "runs past the end"});
  cases.push_back({"entry count past the container", CueSheetBuilder(good_builder).Count(1000).Build(), "do not fit"});
  cases.push_back({"entry count above the bound", CueSheetBuilder().Count(kMaxCueSheetEntries + 1).Build(), "do not fit"});
  // The count promises a third entry where the bytes have ended; the case after the next one
  // promises too few, leaving the second entry over.
  cases.push_back({"one entry more than present", CueSheetBuilder(good_builder).Count(3).Build(), ""});
  cases.push_back({"bytes after the last entry", CueSheetBuilder(good_builder).Count(1).Build(), "follow the last entry"});
  cases.push_back({"another version", CueSheetBuilder(good_builder).Version(2).Build(), "version 2"});
  cases.push_back({"an empty name", CueSheetBuilder().AddSine("", 1000.0, 0.01).Build(), "name of 0 bytes"});
  cases.push_back({"a name too long", CueSheetBuilder().AddSine(std::string(kKitNameLength + 1, 'n'), 1000.0, 0.01).Build(),
                   "name of 65 bytes"});
  // The length is passed because a string made from the literal alone would end at its zero byte
  // and hold just "a".
  cases.push_back({"a zero byte in a name", CueSheetBuilder().AddSine(std::string("a\0b", 3), 1000.0, 0.01).Build(),
                   "zero byte"});
  cases.push_back({"two entries of one name", CueSheetBuilder().AddSine("x", 1000.0, 0.01).AddSilence("x", 0.01).Build(),
                   "two entries named 'x'"});
  WaveBuilder bad = WaveBuilder::Pcm(test::audio::Silence(0.01, 48000), 48000);
  bad.bits = 24;
  // The reader's own message has to come through, with the name of the clip put before it.
  cases.push_back({"a clip that is no playable WAVE", CueSheetBuilder().Add("se", bad.Build()).Build(),
                   "clip 'se': WAVE: 24-bit"});
  std::vector<uint8_t> wrong_magic = good;
  wrong_magic[3] = 'X';
  cases.push_back({"another magic", wrong_magic, "magic"});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto clips = ParseCueSheet(View(c.image));
    ASSERT_FALSE(clips);
    EXPECT_NE(clips.error().message.find(c.text), std::string::npos) << clips.error().message;
  }
  EXPECT_TRUE(ParseCueSheet(View(good)));
}

}  // namespace
}  // namespace platform::audio
