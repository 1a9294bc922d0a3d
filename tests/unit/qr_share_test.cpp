// The QR payload, its image and the three QR commands.
#include "modules/qr_share/qr_share.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <sstream>

#include "commands/qr_commands.h"
#include "core/base64.h"
#include "core/json_reader.h"
#include "main/backend.h"
#include "modules/qr_share/png_codec.h"
#include "modules/qr_share/qr_symbol.h"
#include "support/finder_grid.h"
#include "support/recording_window.h"
#include "support/scripted_dialogs.h"

namespace moskel::qr {
namespace {

namespace fs = std::filesystem;

// Leaves `v` and `dsl` at their defaults, which the tests below expect to be 2 and absent.
QrPromptData record(std::string name, std::string ws, std::string locale) {
  QrPromptData r;
  r.name = std::move(name);
  r.ws = std::move(ws);
  r.locale = std::move(locale);
  return r;
}

// Letters drawn from a fixed seed: close to incompressible, the same on every run.
std::string noise(std::size_t length, unsigned seed = 7) {
  static constexpr std::string_view kLetters =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  // The standard fixes the sequence of mt19937, and the plain remainder keeps the letters the same
  // with every library, which uniform_int_distribution does not promise. With one seed a shorter
  // text is also the beginning of a longer one.
  std::mt19937 random(seed);
  std::string out(length, ' ');
  for (char& c : out) c = kLetters[random() % kLetters.size()];
  return out;
}

std::string payload_text(const QrPromptData& r) {
  // A failure is recorded but does not end the test; the caller goes on with an empty text.
  auto encoded = encode_qr_payload(r, TooLargeWording::Generate);
  EXPECT_TRUE(encoded.base64) << encoded.base64.error();
  return encoded.base64 ? *encoded.base64 : "";
}

// Packs any bytes as a payload without building a record first, so a test can wrap malformed or
// oversized content in otherwise correct outer layers.
std::string base64_of_deflated(std::string_view bytes) {
  auto compressed = deflate_payload(bytes);
  EXPECT_TRUE(compressed);
  return base64::encode(*compressed);
}

std::uint32_t version_of(const GreyImage& image) {
  // A symbol of version v is 17 + 4v modules wide, with a quiet zone on both sides. For 328
  // pixels: 328 / 8 = 41 modules, less 2 * 4 leaves 33, and (33 - 17) / 4 = 4.
  return (image.width / kModulePixels - 2 * kQuietZoneModules - 17) / 4;
}

// Gives each test an empty folder of its own and takes it away afterwards with all it holds, so
// counting its entries shows what the code under test left there.
class QrFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // An array and not a pointer to a literal, because mkdtemp writes the chosen name over the
    // X's.
    char pattern[] = "/tmp/moskel-qr-XXXXXX";
    dir_ = mkdtemp(pattern);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  std::string write_bytes(const std::string& name, std::string_view bytes) const {
    // The temporary stream is closed at the end of this statement, so the bytes are in the file
    // before the path is handed on.
    std::ofstream(path(name), std::ios::binary) << bytes;
    return path(name);
  }
  std::string write_png(const std::string& name, const GreyImage& image) const {
    auto png = encode_png(image);
    EXPECT_TRUE(png) << png.error();
    return write_bytes(name, std::string(png->begin(), png->end()));
  }
  // A file holding the symbol of `text`, whatever that text is.
  std::string write_symbol(const std::string& name, std::string_view text) const {
    auto image = render_qr_image(text);
    EXPECT_TRUE(image) << image.error();
    return write_png(name, *image);
  }
  // Folds both outcomes into one string that a table can compare. A record begins with "{", so the
  // leading "!" cannot be mistaken for one.
  std::string read_back(const std::string& file) const {
    auto got = read_qr_payload(file);
    if (!got) return "!" + got.error();
    return write_compact(record_json(*got));
  }
  // Counts what lies directly in the folder, hidden files included, but does not go into
  // subfolders.
  std::size_t entries() const {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
  }

  fs::path dir_;
};

TEST_F(QrFiles, MinimalRecordRoundTripsThroughTheSmallestSymbol) {
  QrPromptData minimal = record("", "{}", "");
  // An absent `dsl` is left out of the JSON altogether, while empty strings are written.
  EXPECT_EQ(write_compact(record_json(minimal)), R"({"v":2,"name":"","ws":"{}","locale":""})");
  QrImage made = make_qr_image(minimal, TooLargeWording::Generate);
  ASSERT_TRUE(made.image) << made.image.error();
  std::string text = payload_text(minimal);
  // The reported size is that of the deflated bytes, before Base64 makes them a third longer.
  EXPECT_EQ(made.compressed_bytes, base64::decode(text)->size());
  // 48 Base64 characters: more than the 42 bytes a version-3 symbol holds at level M, within the
  // 62 of version 4 even in byte mode.
  ASSERT_EQ(text.size(), 48u);
  // Version 4 has 33 modules a side; with 4 quiet ones at each edge that is 41, and at 8 pixels
  // each the 328 checked below.
  EXPECT_EQ(version_of(*made.image), 4u);
  EXPECT_EQ(made.image->width, image_side_for_version(4));
  EXPECT_EQ(made.image->height, 328u);

  auto got = read_qr_payload(write_png("minimal.png", *made.image));
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(*got, minimal);
  EXPECT_EQ(got->v, 2);
  EXPECT_FALSE(got->dsl);
}

TEST(QrSymbol, VersionOneGeometry) {
  auto image = render_qr_image("HELLO");
  ASSERT_TRUE(image) << image.error();
  // Five letters fit version 1, which has 21 modules a side: (21 + 2 * 4) * 8 = 232 pixels.
  ASSERT_EQ(image->width, 232u);
  ASSERT_EQ(image->height, 232u);
  // Pixels lie row by row, one byte each, with no padding between rows.
  auto at = [&](std::uint32_t x, std::uint32_t y) { return image->pixels[y * image->width + x]; };
  std::size_t dark = 0;
  for (std::uint32_t y = 0; y < 232; ++y) {
    for (std::uint32_t x = 0; x < 232; ++x) {
      std::uint8_t p = at(x, y);
      ASSERT_TRUE(p == 0 || p == 255);
      // The quiet zone is 4 modules, or 32 pixels, wide. The symbol's 21 modules take 168 pixels,
      // so it ends just before pixel 200.
      bool border = x < 32 || y < 32 || x >= 200 || y >= 200;
      if (border) {
        ASSERT_EQ(p, 255) << x << "," << y;
      }
      dark += p == 0;
    }
  }
  // The top-left finder pattern: a dark ring of 7 modules, a light ring, a dark 3x3 core; each
  // module exactly 8 by 8 pixels.
  for (std::uint32_t m = 0; m < 7; ++m) {
    // Walks along the ring's top edge by the first pixel of each module, and along its bottom edge
    // by the last pixel of each, so a module of the wrong size would show at one of them.
    EXPECT_EQ(at(32 + m * 8, 32), 0);
    EXPECT_EQ(at(32 + m * 8 + 7, 32 + 6 * 8 + 7), 0);
  }
  // Module 1 belongs to the light ring. Its first and last pixel columns, 8 and 15, are both
  // looked at, and the core begins at pixel 16.
  EXPECT_EQ(at(32 + 8, 32 + 8), 255);
  EXPECT_EQ(at(32 + 15, 32 + 8), 255);
  EXPECT_EQ(at(32 + 16, 32 + 16), 0);
  EXPECT_EQ(at(32 + 7 * 8, 32), 255);  // the separator after it
  // A module covers 8 * 8 = 64 pixels, so a total that 64 does not divide would mean a module
  // drawn only in part.
  EXPECT_EQ(dark % 64, 0u);
}

// The longest noise text whose record still fits a symbol, found by bisection.
std::size_t longest_fitting_noise() {
  // Both ends are taken on trust: 1000 letters must fit and 4000 must not, or the result means
  // nothing.
  std::size_t fits = 1000, fails = 4000;
  // Keeps `fits` at a length that fits and `fails` at one that does not, and moves one of them to
  // the middle each time: first to 2500, then halving the gap until they are neighbours. This
  // holds only if longer noise never fits once shorter noise has failed.
  while (fails - fits > 1) {
    std::size_t mid = (fits + fails) / 2;
    bool ok = static_cast<bool>(
        make_qr_image(record("n", noise(mid), "ja"), TooLargeWording::Save).image);
    (ok ? fits : fails) = mid;
  }
  return fits;
}

TEST_F(QrFiles, LargestRecordUsesVersionFortyAndReadsBack) {
  std::size_t longest = longest_fitting_noise();
  // Name, locale and seed must be the ones used in the bisection, since each of them changes the
  // compressed size.
  QrPromptData big = record("n", noise(longest), "ja");
  QrImage made = make_qr_image(big, TooLargeWording::Save);
  ASSERT_TRUE(made.image);
  // Version 40, the largest there is, has 177 modules a side: (177 + 8) * 8 = 1480.
  EXPECT_EQ(made.image->width, 1480u);
  EXPECT_EQ(version_of(*made.image), 40u);
  // Base64 turns 3 bytes into 4 characters, so the symbol is full before the compressed bytes
  // reach their own bound.
  EXPECT_LT(made.compressed_bytes, kMaxCompressedBytes);
  auto got = read_qr_payload(write_png("v40.png", *made.image));
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(*got, big);
  // An image this program made reads without the budgeted search of the whole image.
  EXPECT_TRUE(read_first_symbol(*made.image, ChildBudget{std::chrono::seconds(0),
                                                         std::chrono::seconds(0)}));

  // One letter more is the upper end the bisection stopped at. The size check lets it through and
  // the symbol refuses it, so the compressed size is still reported.
  QrImage over = make_qr_image(record("n", noise(longest + 1), "ja"), TooLargeWording::Save);
  ASSERT_FALSE(over.image);
  EXPECT_EQ(over.image.error(), "QR generation failed: data too long");
  EXPECT_GT(over.compressed_bytes, 0u);
}

TEST(QrPayloadSize, BoundAndItsTwoWordings) {
  // No value means the size is accepted. The bound itself, 2953, is still within it.
  EXPECT_EQ(check_compressed_size(0, TooLargeWording::Generate), std::nullopt);
  EXPECT_EQ(check_compressed_size(2953, TooLargeWording::Save), std::nullopt);
  // With value_or a missing message becomes an empty string and fails the comparison, where
  // reading an empty optional would be undefined.
  EXPECT_EQ(check_compressed_size(2954, TooLargeWording::Generate).value_or(""),
            "Data too large for QR code: 2954 bytes (max: 2953 bytes). Simplify your prompt.");
  EXPECT_EQ(check_compressed_size(2954, TooLargeWording::Save).value_or(""),
            "Data too large for QR code: 2954 bytes (max: 2953 bytes)");
}

TEST(QrPayloadSize, ExactlyTheBoundPassesTheCheckAndFailsAtTheSymbol) {
  // Noise compresses to about six bits a letter, so some length lands on the bound exactly.
  std::optional<QrPromptData> at_bound, over_bound;
  // At about 6 bits a letter, 2953 bytes take roughly 2953 * 8 / 6 = 3937 letters, which lies well
  // inside this range. The loop ends as soon as both sizes have turned up.
  for (std::size_t n = 3800; n < 4100 && !(at_bound && over_bound); ++n) {
    QrPromptData r = record("", noise(n), "en");
    // Compresses the same compact JSON that a payload is made of, so the size found here is the
    // one make_qr_image reports below.
    std::size_t size = deflate_payload(write_compact(record_json(r)))->size();
    if (size == kMaxCompressedBytes) at_bound = r;
    if (size == kMaxCompressedBytes + 1) over_bound = r;
  }
  // Compressed sizes may skip a value as the text grows. If either one was not met, the test stops
  // here instead of reading an empty optional.
  ASSERT_TRUE(at_bound && over_bound);
  QrImage at = make_qr_image(*at_bound, TooLargeWording::Generate);
  EXPECT_EQ(at.compressed_bytes, 2953u);
  // 2953 bytes pass the size check but become 985 * 4 = 3940 Base64 characters, more than the
  // symbol takes. One byte more is stopped earlier, by the size check, and so has the other
  // message.
  EXPECT_EQ(at.image ? "" : at.image.error(), "QR generation failed: data too long");
  QrImage over = make_qr_image(*over_bound, TooLargeWording::Generate);
  EXPECT_EQ(over.compressed_bytes, 2954u);
  EXPECT_EQ(over.image ? "" : over.image.error(),
            "Data too large for QR code: 2954 bytes (max: 2953 bytes). Simplify your prompt.");
}

TEST(QrPayloadSize, RecordTextTooLongToReadBackIsNotWritten) {
  // Repetition compresses a megabyte into a few hundred bytes; the reader could not take it back.
  EncodedPayload encoded =
      encode_qr_payload(record("", std::string(kMaxRecordBytes, 'a'), "en"), TooLargeWording::Save);
  // The text alone is as long as the limit, so the JSON around it takes the record over.
  ASSERT_FALSE(encoded.base64);
  // Zero here, unlike the other refusals for size, which report how many compressed bytes there
  // were.
  EXPECT_EQ(encoded.compressed_bytes, 0u);
  // Searching backwards from position 0 can match only at the very start, so this asks whether the
  // message begins with the text. The count in the message is left open.
  EXPECT_EQ(encoded.base64.error().rfind("Data too large for QR code: the record text has ", 0),
            0u);
}

struct SymbolCase {
  const char* what;
  std::string content;  // what the symbol holds
  std::string want;     // the record read back as compact JSON, or "!" and the failure
};

// Reading goes from the symbol's text through Base64, inflation and UTF-8 to the JSON record. Each
// failing case is sound up to one layer and broken there, so the message tells which layer refused
// it.
TEST_F(QrFiles, ReadingFailsAtTheFirstBadLayer) {
  std::string good = payload_text(record("p", R"({"blocks":{}})", "fr"));
  // The Base64 text of 3n+1 or 3n+2 bytes ends in padding.
  ASSERT_NE(good.back(), '=');
  // One more letter in the name changes the compressed length, which decides the padding. The
  // assertions around it guard this, because the cases below need a text that has padding.
  std::string padded = payload_text(record("pa", R"({"blocks":{}})", "fr"));
  ASSERT_EQ(padded.back(), '=');
  std::string unpadded = padded.substr(0, padded.find('='));
  // The newline goes in at offset 8 and has the character code 10, the two numbers in the expected
  // failure.
  std::string broken_line = padded.substr(0, 8) + "\n" + padded.substr(8);
  std::vector<std::uint8_t> stream = *deflate_payload(R"({"v":2,"name":"x","locale":"ja"})");
  // Flips all bits of the last byte, so it surely differs while the stream keeps its length and
  // still encodes as proper Base64.
  stream.back() ^= 0xFF;

  // The first three rows succeed: unknown members are dropped, a null `dsl` counts as absent, and
  // members may come in any order but are written back in a fixed one. In the failures, byte
  // indexes count from 0 and columns from 1: the byte FF stands at index 15, the closing brace of
  // the record without a locale at column 28, and the stray x at column 34.
  const SymbolCase cases[] = {
      {"extra member",
       base64_of_deflated(R"({"x":[1,{"y":2}],"v":2,"name":"a","ws":"{}","locale":"en"})"),
       R"({"v":2,"name":"a","ws":"{}","locale":"en"})"},
      {"dsl null", base64_of_deflated(R"({"v":2,"name":"a","dsl":null,"ws":"{}","locale":"en"})"),
       R"({"v":2,"name":"a","ws":"{}","locale":"en"})"},
      {"older payload", base64_of_deflated(R"({"locale":"ja","dsl":"_N:x","v":1,"name":"old"})"),
       R"({"v":1,"name":"old","dsl":"_N:x","locale":"ja"})"},
      {"no padding", unpadded, "!Base64 decode failed: Invalid padding"},
      {"line break", broken_line, "!Base64 decode failed: Invalid symbol 10, offset 8."},
      {"not UTF-8", "\xC3\x28\xFF", "!QR decode failed: Encoding(Not UTF8)"},
      {"corrupt stream", base64::encode(stream), "!Decompression failed: corrupt deflate stream"},
      {"deflate bomb", base64_of_deflated(std::string(1536 * 1024, '\0')),
       "!Decompression failed: inflated data exceeds the limit of 1048576 bytes"},
      {"record not UTF-8", base64_of_deflated("{\"v\":2,\"name\":\"\xFF\"}"),
       "!Invalid UTF-8: invalid utf-8 sequence of 1 bytes from index 15"},
      {"no locale", base64_of_deflated(R"({"v":2,"name":"a","ws":"{}"})"),
       "!Invalid QR data format: missing field `locale` at line 1 column 28"},
      {"trailing bytes", base64_of_deflated(R"({"v":2,"name":"a","locale":"en"} x)"),
       "!Invalid QR data format: trailing characters at line 1 column 34"},
      {"repeated member", base64_of_deflated(R"({"v":2,"name":"a","name":"b","locale":"en"})"),
       "!Invalid QR data format: duplicate field `name` at line 1 column 25"},
      {"v out of range", base64_of_deflated(R"({"v":256,"name":"a","locale":"en"})"),
       "!Invalid QR data format: invalid value: integer `256`, expected u8 at line 1 column 8"},
      {"not an object", base64_of_deflated("12"),
       "!Invalid QR data format: invalid type: integer `12`, expected struct QrPromptData at line "
       "1 column 2"},
  };
  // Every case overwrites the same file, so `what` is needed to tell which one failed.
  for (const SymbolCase& c : cases) {
    EXPECT_EQ(read_back(write_symbol("case.png", c.content)), c.want) << c.what;
  }
}

TEST_F(QrFiles, FormatComesFromTheExtensionAlone) {
  auto image = render_qr_image(payload_text(record("e", "{}", "en")));
  ASSERT_TRUE(image);
  // All names below get these same valid bytes, so a difference in outcome can come only from the
  // name.
  auto png = encode_png(*image);
  std::string bytes(png->begin(), png->end());
  // A name that only begins with a dot, such as ".png", has no extension, and "dot." has an empty
  // one; both are refused.
  const std::pair<std::string, bool> cases[] = {
      {"upper.PNG", true},     {"anim.apng", true}, {"mixed.Png", true}, {"photo.jpg", false},
      {"no-extension", false}, {".png", false},     {"dot.", false},
  };
  for (const auto& [name, opens] : cases) {
    std::string got = read_back(write_bytes(name, bytes));
    if (opens) {
      EXPECT_EQ(got, R"({"v":2,"name":"e","ws":"{}","locale":"en"})") << name;
    } else {
      EXPECT_EQ(got.rfind("!Failed to open image: The image format", 0), 0u) << name << ": " << got;
    }
  }
  // The extension is accepted here, so the failure is the system's own reason for not opening the
  // file.
  EXPECT_EQ(read_back(path("missing.png")),
            "!Failed to open image: No such file or directory (os error 2)");
  fs::create_directory(path("folder.png"));
  EXPECT_EQ(read_back(path("folder.png")), "!Failed to open image: Is a directory (os error 21)");
  // For broken contents only the beginning of the message is fixed, not the decoder's wording.
  EXPECT_EQ(
      read_back(write_bytes("text.png", "not a png at all")).rfind("!Failed to open image: ", 0),
      0u);
  EXPECT_EQ(read_back(write_bytes("cut.png", bytes.substr(0, bytes.size() / 2)))
                .rfind("!Failed to open image: ", 0),
            0u);

  // A sound image without a symbol opens, so it must give a different failure from the ones above.
  GreyImage blank{300, 200, std::vector<std::uint8_t>(300 * 200, 255)};
  EXPECT_EQ(read_back(write_png("blank.png", blank)), "!No QR code found in image");
}

// A PNG whose header claims `width` x `height` grey pixels; its pixel data is a stub that a reader
// must never get to.
std::string png_with_header(std::uint32_t width, std::uint32_t height) {
  // PNG stores its numbers with the highest byte first. Each cast keeps the low 8 bits of the
  // shifted value: 20000 is 0x4E20 and becomes 00 00 4E 20.
  auto be32 = [](std::uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 8), static_cast<char>(v)};
  };
  auto chunk = [&](std::string_view type, std::string_view data) {
    // The checksum covers the type and the data, while the length in front counts the data alone.
    std::string body = std::string(type) + std::string(data);
    auto crc =
        crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
    return be32(static_cast<std::uint32_t>(data.size())) + body +
           be32(static_cast<std::uint32_t>(crc));
  };
  // After the size come bit depth 8 and four zeros: grey, and the standard compression, filter and
  // no interlace. The explicit length is needed because a C string would end at the first zero.
  std::string ihdr = be32(width) + be32(height) + std::string("\x08\x00\x00\x00\x00", 5);
  return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", "\x78\x9c") +
         chunk("IEND", "");
}

TEST_F(QrFiles, ImageBeyondTheMemoryBudgetIsRefusedFromItsHeader) {
  // The largest image this program makes, version 40, must stay within the budget, or its own
  // codes could not be read.
  EXPECT_LE(decode_memory_estimate(1480, 1480, 1), kDecodeMemoryBudget);
  EXPECT_GT(decode_memory_estimate(20000, 20000, 1), kDecodeMemoryBudget);
  // The figure in the message is 4 bytes for each of the 400000000 pixels; the allowance is 512
  // MiB.
  EXPECT_EQ(read_back(write_bytes("huge.png", png_with_header(20000, 20000))),
            "!Failed to open image: The image is 20000 x 20000 pixels; decoding it would need "
            "1600000000 bytes, more than the 536870912 bytes allowed");
  // Within the budget the same stub gets as far as the pixel data, and fails there.
  std::string small = read_back(write_bytes("small.png", png_with_header(64, 64)));
  EXPECT_EQ(small.rfind("!Failed to open image: ", 0), 0u);
  EXPECT_EQ(small.find("budget"), std::string::npos);
}

TEST(QrInflate, BoundedAndStrictAboutTheStreamsEnd) {
  std::string text(5000, 'z');
  std::vector<std::uint8_t> stream = *deflate_payload(text);
  // The limit is inclusive: 5000 bytes pass a limit of 5000, and one less refuses them.
  EXPECT_EQ(*inflate_payload(stream, 5000), text);
  EXPECT_EQ(inflate_payload(stream, 4999).error(), "inflated data exceeds the limit of 4999 bytes");
  // A stream that stops early, one with a byte after its end and an empty one all count as
  // corrupt, so no partial text is returned.
  std::vector<std::uint8_t> cut(stream.begin(), stream.end() - 1);
  EXPECT_EQ(inflate_payload(cut).error(), "corrupt deflate stream");
  std::vector<std::uint8_t> longer = stream;
  longer.push_back(0);
  EXPECT_EQ(inflate_payload(longer).error(), "corrupt deflate stream");
  EXPECT_EQ(inflate_payload({}).error(), "corrupt deflate stream");
}

// --- The commands ---------------------------------------------------------------------------

std::string answer_of(const char* command, const Json& args) {
  // Locals are destroyed in reverse order, so the backend goes before the window and dialogs it
  // was given.
  testing::RecordingWindow window;
  testing::ScriptedDialogs dialogs;
  Backend backend(make_app_state("id", "name"), window, dialogs);
  // The answer may arrive on another thread; waiting on the promise's future works either way.
  std::promise<Answer> answered;
  Call call{command, args, [&](Answer a) { answered.set_value(a); }};
  EXPECT_TRUE(backend.dispatch(std::move(call)));
  Answer a = answered.get_future().get();
  // A refused call answers with a JSON string, which is unquoted here and marked with "!". A
  // command that ran and failed is still `ok` and says so in its own JSON.
  return a.ok ? a.json : "!" + json::parse_json(a.json)->get<std::string>();
}

TEST_F(QrFiles, CommandsAnswerTheirRecordsThroughTheBridge) {
  Json args = {{"name", ""}, {"workspaceState", "{}"}, {"locale", "en"}};
  Json generated = *json::parse_json(answer_of("generate_qr_code", args));
  std::vector<std::string> keys;
  for (auto it = generated.begin(); it != generated.end(); ++it) keys.push_back(it.key());
  // Compares the complete set of keys, so a stray one such as "error" in a successful answer would
  // fail.
  EXPECT_EQ(keys, (std::vector<std::string>{"dataSize", "imageData", "success"}));
  EXPECT_EQ(generated["success"], true);
  std::string url = generated["imageData"];
  ASSERT_EQ(url.rfind("data:image/png;base64,", 0), 0u);
  // The prefix checked above is 22 characters long; the rest is the Base64 of the PNG.
  auto png = base64::decode(url.substr(22));
  ASSERT_TRUE(png);
  std::size_t data_size = generated["dataSize"];
  // The size answered is that of the compressed record, not of the picture.
  EXPECT_EQ(data_size, deflate_payload(R"({"v":2,"name":"","ws":"{}","locale":"en"})")->size());

  // The data URL holds a greyscale PNG of the same record.
  std::string shown = write_bytes("shown.png", std::string(png->begin(), png->end()));
  EXPECT_EQ(read_back(shown), R"({"v":2,"name":"","ws":"{}","locale":"en"})");
  // The signature takes 8 bytes and the first chunk's length and type 8 more. Width and height
  // fill 16 to 23, so the bit depth is at 24 and the colour type at 25.
  EXPECT_EQ(png->at(25), 0);  // colour type: grey
  EXPECT_EQ(png->at(24), 8);  // bit depth

  args["path"] = path("Saved.PNG");
  EXPECT_EQ(answer_of("save_qr_code", args),
            R"({"success":true,"dataSize":)" + std::to_string(data_size) + "}");
  EXPECT_EQ(answer_of("decode_qr_code", {{"path", path("Saved.PNG")}}),
            R"({"success":true,"data":{"v":2,"name":"","ws":"{}","locale":"en"}})");
  EXPECT_EQ(
      answer_of("decode_qr_code", {{"path", path("none.png")}}),
      R"j({"success":false,"error":"Failed to open image: No such file or directory (os error 2)"})j");
  EXPECT_EQ(answer_of("decode_qr_code", {{"path", 5}}),
            "!invalid args `path` for command `decode_qr_code`: invalid type: integer `5`, "
            "expected a string");
  // The arguments are written out again because `args` has had a path since the save above.
  EXPECT_EQ(answer_of("save_qr_code", {{"name", ""}, {"workspaceState", "{}"}, {"locale", "en"}}),
            "!invalid args `path` for command `save_qr_code`: command save_qr_code missing "
            "required key path");
}

TEST_F(QrFiles, AnImageFullOfFinderMarksIsRefusedWithinItsBudgetWhileOtherCallsGoOn) {
  std::string file = write_png("grid.png", testing::finder_grid(540, 3));
  testing::RecordingWindow window;
  testing::ScriptedDialogs dialogs;
  Backend backend(make_app_state("id", "name"), window, dialogs);
  // Taken before the dispatch, so the time measured covers the whole call.
  auto started = std::chrono::steady_clock::now();
  std::promise<Answer> decoded;
  ASSERT_TRUE(backend.dispatch(
      Call{"decode_qr_code", Json{{"path", file}}, [&](Answer a) { decoded.set_value(a); }}));
  auto decoding = decoded.get_future();

  std::promise<Answer> greeted;
  ASSERT_TRUE(
      backend.dispatch(Call{"greet", Json{{"name", "x"}}, [&](Answer a) { greeted.set_value(a); }}));
  auto greeting = greeted.get_future();
  // The greeting does not wait behind the image, which takes at least its whole budget.
  ASSERT_EQ(greeting.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  EXPECT_NE(decoding.wait_for(std::chrono::seconds(0)), std::future_status::ready);

  Answer answer = decoding.get();
  auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(answer.json, std::string(R"({"success":false,"error":")") + kSearchTooLongText + "\"}");
  // One second of search on a quiet machine; the margin is for a busy one. Without a budget this
  // image takes close to a minute.
  EXPECT_LT(took, std::chrono::seconds(15));
}

TEST_F(QrFiles, SavingFailsWithoutTouchingTheFileSystem) {
  // About 6 bits a letter makes some 4500 compressed bytes, well over the bound of 2953.
  std::string large = noise(6000);
  auto generated = commands::generate_qr_code("n", large, "en");
  auto saved = commands::save_qr_code("n", large, "en", path("large.png"));
  EXPECT_FALSE(generated.success);
  EXPECT_EQ(generated.data_size, saved.data_size);
  EXPECT_GT(saved.data_size, kMaxCompressedBytes);
  // Both commands report the same size and differ only in wording, each checked against the
  // function that makes it.
  EXPECT_EQ(*generated.error,
            *check_compressed_size(generated.data_size, TooLargeWording::Generate));
  EXPECT_EQ(*saved.error, *check_compressed_size(saved.data_size, TooLargeWording::Save));

  auto jpg = commands::save_qr_code("n", "{}", "en", path("photo.jpg"));
  EXPECT_EQ(jpg.error.value_or(""),
            "Failed to save PNG: The image format \"jpg\" is not supported");
  auto bare = commands::save_qr_code("n", "{}", "en", path("bare"));
  EXPECT_FALSE(bare.success);
  // The record was compressed before the name was refused, so its size is reported although
  // nothing was saved.
  EXPECT_GT(bare.data_size, 0u);
  auto nowhere = commands::save_qr_code("n", "{}", "en", path("no/such/folder.png"));
  EXPECT_EQ(nowhere.error.value_or(""),
            "Failed to save PNG: No such file or directory (os error 2)");
  // None of the failed saves, not even the one that got as far as the file system, left a file or
  // a temporary behind.
  EXPECT_EQ(entries(), 0u);

  // An existing file is replaced whole.
  write_bytes("old.png", std::string(100000, 'x'));
  ASSERT_TRUE(commands::save_qr_code("new", "{}", "ja", path("old.png")).success);
  EXPECT_EQ(read_back(path("old.png")), R"({"v":2,"name":"new","ws":"{}","locale":"ja"})");
  // The new file took the old one's place, with no temporary beside it.
  EXPECT_EQ(entries(), 1u);
}

}  // namespace
}  // namespace moskel::qr
