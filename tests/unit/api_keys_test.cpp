// The key file: scrambling and its lenient reading back, masking, the file's location, bytes and
// modes, what is logged when it cannot be read, and the key commands through the command table.
#include "modules/api_keys/key_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <future>
#include <set>
#include <sstream>
#include <thread>

#include "core/json_reader.h"
#include "main/backend.h"
#include "modules/api_keys/key_codec.h"
#include "support/recording_window.h"
#include "support/scripted_dialogs.h"
#include "support/unprivileged.h"

namespace moskel {
namespace {

using namespace api_keys;
namespace fs = std::filesystem;

// The pad is sixty-four characters of plain text, so the vectors below can be worked out by hand:
// the byte at position 0 is '0' (0x30), the next is '1' (0x31), and so on.
const std::string kTestPad = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// Each key byte is XORed with the pad byte at the same position, and the result is written as
// base64. "A" is 0x41, 0x41 ^ 0x30 is 0x71, and that one byte encodes to "cQ==". An empty key has
// no bytes, so its stored form is empty too. These vectors pin the stored format: a codec change
// that breaks them would also misread keys already on disk.
TEST(KeyCodec, ScramblesWithThePadThenBase64) {
  const std::pair<const char*, const char*> vectors[] = {{"A", "cQ=="}, {"sk-test", "Q1ofR1FGQg=="}, {"", ""}};
  for (const auto& [key, stored] : vectors) {
    EXPECT_EQ(scramble_key(key, kTestPad), stored) << key;
    EXPECT_EQ(unscramble_key(stored, kTestPad), key) << stored;
  }
  // Keys longer than the pad, with blanks and characters beyond ASCII, come back byte for byte.
  for (std::string key : {std::string(" sk-with blanks "), std::string(150, 'x') + "日本語", std::string("\t")}) {
    // No pad is passed here, so the round trip uses the default one, the same that the store's
    // file is written with. The long key forces the pad to be used again from its start.
    EXPECT_EQ(unscramble_key(scramble_key(key)), key);
  }
}

// Decoding works on what is left once each "=" is gone. "Q1ofR1FGQ" has nine characters: the first
// eight give the six bytes of "sk-tes", and the ninth holds six bits, too few for a byte. In
// "cQ*=" the "*" is the third of three characters, so it does count and the whole value is
// refused.
TEST(KeyCodec, ReadsStoredValuesLeniently) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"c=Q==", "A"},                    // "=" anywhere is dropped
      {"Q1ofR1FGQg", "sk-test"},         // no padding at all
      {"Q1ofR1FGQ", "sk-tes"},           // a lone last character carries no byte and is not checked
      {"Q1ofR1FG*", "sk-tes"},
      {"cQ*=", std::nullopt},            // a character outside the alphabet
      {"cQ==\n", std::nullopt},
      {"zw==", std::nullopt},            // unscrambles to the byte 0xFF, which is not UTF-8
      {"", ""},
  };
  for (const auto& [stored, key] : cases) EXPECT_EQ(unscramble_key(stored, kTestPad), key) << stored;
  // '+' and '/' close the standard alphabet at 62 and 63. The '-' of the URL variant has no value,
  // so keys stored in that variant would be refused.
  EXPECT_EQ(base64_char_value('+'), 62u);
  EXPECT_EQ(base64_char_value('/'), 63u);
  EXPECT_EQ(base64_char_value('-'), std::nullopt);
}

TEST(KeyCodec, MasksWithoutSplittingACharacter) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"12345678", "********"},
      {"123456789", "1234...6789"},
      {"sk-test-123456", "sk-t...3456"},
      {"abc\u00e9defgh\u00e9", "abc...gh\u00e9"},   // the fourth byte is inside the first é
      {"abcdefg\u00e9xyz", "abcd...xyz"},           // the last four bytes start inside the é
      {"\u65e5\u672c\u8a9e\u306e\u9375", "\u65e5...\u9375"},
      {"\u00e9\u00e9\u00e9\u00e9", "********"},     // eight bytes
  };
  for (const auto& [key, masked] : cases) EXPECT_EQ(mask_key(key), masked) << key;
}

// Owns a data folder of its own and points the key store at it.
class KeyFile : public ::testing::Test {
 protected:
  // The data folder is only named here, not made, so each test starts with nothing on disk and can
  // check what the store creates for itself.
  void SetUp() override {
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/moskel-keys-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    data_ = root_ / "data";
    setenv("XDG_DATA_HOME", data_.c_str(), 1);
  }
  // The variable belongs to the whole process. Unsetting it keeps later tests from being pointed
  // at a folder that no longer exists.
  void TearDown() override {
    unsetenv("XDG_DATA_HOME");
    fs::remove_all(root_);
  }

  fs::path folder() const { return data_ / "moskel-vav"; }
  fs::path file() const { return folder() / "api_keys.dat"; }

  // Puts bytes in place without going through the store, which is how tests get broken or foreign
  // files. The folder is made first because the store may not have run yet, and the temporary
  // stream flushes and closes at the end of its statement.
  void write_file(const std::string& bytes) {
    fs::create_directories(folder());
    std::ofstream(file(), std::ios::binary) << bytes;
  }
  std::string read_file(const fs::path& path) const {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // The mask drops the file type bits and keeps the permission bits along with setuid, setgid and
  // sticky, so a comparison with 0600 also fails if one of those is set.
  static mode_t mode_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
  }
  // Finds the copies set aside when an unreadable file is replaced, known by their name prefix.
  // The folder must exist, since the iterator throws otherwise. Directory order is unspecified,
  // hence the sort.
  std::vector<fs::path> kept_copies() const {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(folder())) {
      if (entry.path().filename().string().rfind("api_keys.dat.unreadable-", 0) == 0) found.push_back(entry.path());
    }
    std::sort(found.begin(), found.end());
    return found;
  }

  fs::path root_;
  fs::path data_;
};

const AiProvider kOpenAI = KnownProvider::OpenAI;
const AiProvider kGoogle = KnownProvider::Google;

// Reading has one side effect, the folder with mode 0700. Neither a read nor a delete that finds
// nothing may leave a key file behind, and such a delete still counts as a success.
TEST_F(KeyFile, MissingFileReadsEmptyAndMakesOnlyThePrivateFolder) {
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(read_api_key(kOpenAI), std::nullopt);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(mode_of(folder()), 0700u);
  EXPECT_FALSE(fs::exists(file()));

  ApiKeyResult removed = remove_api_key(kGoogle);
  EXPECT_TRUE(removed.success);
  EXPECT_EQ(removed.message, "No API key was set for this provider");
  EXPECT_FALSE(fs::exists(file()));
}

TEST_F(KeyFile, StoresScrambledPrivateBytesAndReadsThemBack) {
  ApiKeyResult saved = store_api_key(kOpenAI, " sk-1 ");
  EXPECT_TRUE(saved.success);
  EXPECT_EQ(saved.message, "OpenAI API key saved successfully");
  // The whole file is compared, so indentation, the single "keys" member and the absence of a
  // final newline are all part of the format.
  EXPECT_EQ(read_file(file()), "{\n  \"keys\": {\n    \"openai\": \"" + scramble_key(" sk-1 ") + "\"\n  }\n}");
  EXPECT_EQ(read_file(file()).find("sk-1"), std::string::npos);
  EXPECT_EQ(mode_of(file()), 0600u);
  // The blanks around the key come back, so the store must not trim what it is given.
  EXPECT_EQ(read_api_key(kOpenAI), " sk-1 ");

  EXPECT_EQ(store_api_key(kOpenAI, "second").message, "OpenAI API key saved successfully");
  EXPECT_EQ(store_api_key(kGoogle, "").message, "Google AI API key saved successfully");
  EXPECT_EQ(read_api_key(kOpenAI), "second");
  EXPECT_EQ(read_api_key(kGoogle), "");  // an empty key is a key
  // Three saves leave two entries, because saving for a provider that already has a key replaces
  // it.
  EXPECT_EQ(parse_stored_keys(read_file(file()))->keys.size(), 2u);

  ApiKeyResult removed = remove_api_key(kOpenAI);
  EXPECT_EQ(removed.message, "OpenAI API key deleted successfully");
  EXPECT_EQ(read_api_key(kOpenAI), std::nullopt);
  // Names outside the known providers are normalised before they serve as a key: "My Service" and
  // "MY_SERVICE" both lead to the entry for "my service", with case and underscore making no
  // difference.
  EXPECT_EQ(store_api_key(parse_key_provider("My Service"), "k").message, "my service API key saved successfully");
  EXPECT_EQ(read_api_key(parse_key_provider("MY_SERVICE")), "k");
}

// The mode of the old file must not carry over. The write has to set 0600 itself and not rely on
// the file having been created private.
TEST_F(KeyFile, AFileMadeReadableByOthersBecomesPrivateOnTheNextWrite) {
  write_file(R"({"keys":{}})");
  fs::permissions(file(), fs::perms(0644));
  store_api_key(kOpenAI, "x");
  EXPECT_EQ(mode_of(file()), 0600u);
}

struct BrokenFile {
  const char* content;
  const char* logged;  // the whole line on the standard error stream
};

// The positions are those where parsing gave up. In the second case the missing member is noticed
// at the closing brace, column 22; in the last, the bad byte follows the nine letters of a string
// opened at column 21, so it is column 31. Each content holds a key or a number the log must not
// repeat, which is why the type errors name no value.
TEST_F(KeyFile, ABrokenFileReadsEmptyLogsNoValueAndIsKeptWhenReplaced) {
  const BrokenFile cases[] = {
      {"not json sk-secret", "Failed to parse keys file: expected ident at line 1 column 2\n"},
      {R"({"other": "sk-secret"})", "Failed to parse keys file: missing field at line 1 column 22\n"},
      {R"({"keys": {}, "keys": {"openai": "sk-secret"}})", "Failed to parse keys file: duplicate field at line 1 column 20\n"},
      {R"({"keys": {"openai": 5}})", "Failed to parse keys file: invalid type at line 1 column 21\n"},
      {R"({"keys": "sk-secret"})", "Failed to parse keys file: invalid type at line 1 column 20\n"},
      {"{\"keys\": {\"openai\": \"sk-secret\xff\"}}", "Failed to parse keys file: invalid unicode code point at line 1 column 31\n"},
  };
  for (const BrokenFile& c : cases) {
    // Starting from an empty folder lets each case expect exactly one kept copy.
    fs::remove_all(folder());
    write_file(c.content);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(read_api_key(kOpenAI), std::nullopt) << c.content;
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.logged) << c.content;

    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(store_api_key(kGoogle, "new").success) << c.content;
    std::string logged = ::testing::internal::GetCapturedStderr();
    // The text logged by a save is left open here; what matters is that the key is not in it.
    EXPECT_EQ(logged.find("sk-secret"), std::string::npos) << logged;
    auto kept = kept_copies();
    ASSERT_EQ(kept.size(), 1u) << c.content;
    // The copy holds the original bytes unchanged, so a user can still recover keys from it by
    // hand.
    EXPECT_EQ(read_file(kept[0]), c.content);
    EXPECT_EQ(read_api_key(kGoogle), "new");
  }
}

// The first save turns the broken file into a valid one, and the next write_file breaks it again.
// Two copies must then exist, so a second replacement may not reuse the first copy's name even
// when both happen within moments.
TEST_F(KeyFile, EachUnreadableFileIsKeptUnderANameOfItsOwn) {
  for (const char* content : {"first broken", "second broken"}) {
    write_file(content);
    EXPECT_TRUE(store_api_key(kOpenAI, "k").success);
  }
  auto kept = kept_copies();
  ASSERT_EQ(kept.size(), 2u);
  // Sorting by name need not follow the order of the saves, so the contents are compared as a set.
  std::set<std::string> contents = {read_file(kept[0]), read_file(kept[1])};
  EXPECT_EQ(contents, (std::set<std::string>{"first broken", "second broken"}));
  // Deleting from an unreadable file finds nothing to delete and leaves the file alone.
  write_file("third broken");
  EXPECT_EQ(remove_api_key(kOpenAI).message, "No API key was set for this provider");
  EXPECT_EQ(read_file(file()), "third broken");
}

// Unknown members do not make a file broken: its keys are read and no copy is set aside. The next
// save rewrites the file from the keys alone, so "version" and "note" are gone and one member is
// left.
TEST_F(KeyFile, ExtraMembersAreReadAndNotWrittenBack) {
  write_file(R"({"version": 2, "keys": {"openai": ")" + scramble_key("kept") + R"("}, "note": [1]})");
  EXPECT_EQ(read_api_key(kOpenAI), "kept");
  store_api_key(kGoogle, "g");
  auto document = json::parse_json(read_file(file()));
  ASSERT_TRUE(document.ok());
  EXPECT_EQ(document->size(), 1u);
  EXPECT_EQ(read_api_key(kOpenAI), "kept");
  EXPECT_TRUE(kept_copies().empty());
}

// The file itself parses, so this is not the broken-file case. The blank and the "!" are outside
// the base64 alphabet, which makes the read give nothing. A delete looks for the entry and not for
// a readable value, so it still finds something to remove.
TEST_F(KeyFile, AStoredValueThatCannotBeReadIsMissingWithoutALine) {
  write_file(R"({"keys": {"openai": "not base64!"}})");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(read_api_key(kOpenAI), std::nullopt);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(remove_api_key(kOpenAI).message, "OpenAI API key deleted successfully");
}

// The data folder exists and is writable here, so the failure shows up as a write error. The
// system's own wording follows the prefix and is not compared.
TEST_F(KeyFile, AFileWhereTheFolderBelongsFailsTheWrite) {
  fs::create_directories(data_);
  std::ofstream(data_ / "moskel-vav") << "a file where the folder belongs";
  ApiKeyResult saved = store_api_key(kOpenAI, "k");
  EXPECT_FALSE(saved.success);
  EXPECT_EQ(saved.message.rfind("Failed to save API key: Failed to write keys file: ", 0), 0u) << saved.message;
}

TEST_F(KeyFile, AStoreFolderThatCannotBeMadeFailsTheSave) {
  // The data folder's own place taken by a file, so neither it nor the app's folder can be made;
  // and a data folder the user may not add to, tried as an ordinary user (root may add anywhere).
  const fs::path taken = root_ / "taken", closed = root_ / "closed";
  std::ofstream(taken) << "a file where the data folder belongs";
  fs::create_directories(closed);
  ASSERT_EQ(chmod(closed.c_str(), 0555), 0);
  // mkdtemp creates the root with mode 0700. Without this an ordinary user could not even pass
  // through it, and the first case would fail with the wrong error.
  ASSERT_EQ(chmod(root_.c_str(), 0755), 0);
  const std::pair<fs::path, std::string> cases[] = {
      {taken, "Failed to save API key: Failed to create app directory: Not a directory (os error 20)"},
      {closed, "Failed to save API key: Failed to create app directory: Permission denied (os error 13)"},
  };
  // The callback gathers its results as text and the comparison happens outside it, so the two
  // cases appear as two lines in the order of the table.
  std::string expected, got = testing::run_unprivileged([&] {
    std::string messages;
    for (const auto& [data, message] : cases) {
      setenv("XDG_DATA_HOME", data.c_str(), 1);
      ApiKeyResult saved = store_api_key(kOpenAI, "k");
      messages += (saved.success ? "saved" : saved.message) + "\n";
    }
    return messages;
  });
  for (const auto& [data, message] : cases) expected += message + "\n";
  EXPECT_EQ(got, expected);
  EXPECT_EQ(read_file(taken), "a file where the data folder belongs");
  EXPECT_TRUE(fs::is_empty(closed));
}

// A key is stored first so that from then on a read must always find one. A nullopt could then
// only mean that the file was caught missing or incomplete, which is what replacing it in one step
// prevents.
TEST_F(KeyFile, AReaderNeverSeesAHalfWrittenFile) {
  // Another process stores two keys over and over while this one reads.
  store_api_key(kOpenAI, "before");
  fs::path input = root_ / "writes.txt";
  {
    std::ofstream lines(input);
    // The loop ends with i = 299, which is odd, so "odd" is the value that must remain.
    for (int i = 0; i < 300; ++i) {
      lines << R"({"cmd":"save_api_key","args":{"provider":"openai","apiKey":")" << (i % 2 ? "odd" : "even")
            << R"("}})" << "\n";
    }
  }
  std::atomic<bool> done{false};
  std::thread writer([&] {
    // The child process inherits XDG_DATA_HOME and so works on the same key file as the reads
    // below.
    std::string command = std::string(MOSKEL_BINARY_DIR) + "/moskel-invoke < " + input.string() + " > /dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0);
    done = true;
  });
  int reads = 0;
  std::set<std::string> seen;
  while (!done) {
    auto key = read_api_key(kOpenAI);
    ASSERT_TRUE(key.has_value()) << "after " << reads << " reads";
    seen.insert(*key);
    ++reads;
  }
  writer.join();
  EXPECT_EQ(read_api_key(kOpenAI), "odd");
  // "before" is a proper result for reads made ahead of the first write. With it removed, a value
  // other than the two written ones would be a torn read.
  seen.erase("before");
  for (const std::string& key : seen) EXPECT_TRUE(key == "odd" || key == "even") << key;
}

// The five key commands through the real table.
class KeyCommands : public KeyFile {
 protected:
  // Sends one command and blocks until its reply has filled the promise, which the callback holds
  // by reference. Successful answers come back as raw JSON. Errors are JSON strings, so they are
  // unquoted and marked with "!" to fit the same column of the script.
  std::string call(const std::string& command, const std::string& args) {
    std::promise<Answer> answered;
    Call c{command, *json::parse_json(args), [&](Answer a) { answered.set_value(a); }};
    EXPECT_TRUE(backend_.dispatch(std::move(c))) << command;
    Answer a = answered.get_future().get();
    return a.ok ? a.json : "!" + json::parse_json(a.json)->get<std::string>();
  }
  testing::RecordingWindow window_;
  testing::ScriptedDialogs dialogs_;
  // Members are constructed in the order they are declared, and the backend is given the window
  // and the dialogs, so it has to stay after them.
  Backend backend_{make_app_state("id", "name"), window_, dialogs_};
};

// The steps share one key file, so their order matters. The list covers three fixed providers,
// which is why "My Service" can be read back but is not listed. An empty key counts as set, with
// an empty mask. The last step shows that the two saves with bad arguments stored nothing.
TEST_F(KeyCommands, SaveListReadCheckAndDelete) {
  struct Step {
    const char* command;
    const char* args;
    const char* answer;
  };
  const Step script[] = {
      {"list_api_keys", "{}",
       R"([{"provider":"OpenAI","is_set":false,"masked_key":null},{"provider":"Anthropic","is_set":false,"masked_key":null},{"provider":"Google","is_set":false,"masked_key":null}])"},
      {"save_api_key", R"({"provider":"OpenAI","apiKey":"sk-test-123456"})", R"({"success":true,"message":"OpenAI API key saved successfully"})"},
      {"save_api_key", R"({"provider":"google","apiKey":""})", R"({"success":true,"message":"Google AI API key saved successfully"})"},
      {"save_api_key", R"({"provider":"My Service","apiKey":"c"})", R"({"success":true,"message":"my service API key saved successfully"})"},
      {"list_api_keys", "{}",
       R"([{"provider":"OpenAI","is_set":true,"masked_key":"sk-t...3456"},{"provider":"Anthropic","is_set":false,"masked_key":null},{"provider":"Google","is_set":true,"masked_key":""}])"},
      {"get_api_key", R"({"provider":"OPENAI"})", R"("sk-test-123456")"},
      {"get_api_key", R"({"provider":"my service"})", R"("c")"},
      {"get_api_key", R"({"provider":"anthropic"})", "null"},
      {"has_api_key", R"({"provider":"Google"})", "true"},
      {"has_api_key", R"({"provider":"anthropic"})", "false"},
      {"delete_api_key", R"({"provider":"openai"})", R"({"success":true,"message":"OpenAI API key deleted successfully"})"},
      {"delete_api_key", R"({"provider":"openai"})", R"({"success":true,"message":"No API key was set for this provider"})"},
      {"save_api_key", R"({"provider":"openai"})",
       "!invalid args `apiKey` for command `save_api_key`: command save_api_key missing required key apiKey"},
      {"save_api_key", R"({"provider":"openai","apiKey":5})",
       "!invalid args `apiKey` for command `save_api_key`: invalid type: integer `5`, expected a string"},
      {"has_api_key", "{}", "!invalid args `provider` for command `has_api_key`: command has_api_key missing required key provider"},
      {"has_api_key", R"({"provider":"openai"})", "false"},
  };
  for (const Step& step : script) EXPECT_EQ(call(step.command, step.args), step.answer) << step.command << " " << step.args;
}

}  // namespace
}  // namespace moskel
