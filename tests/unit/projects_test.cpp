// The project record's reading and writing, the project, export and template file commands on
// temporary folders, and the folder scan over awkward trees.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "commands/project_commands.h"
#include "commands/wizard_commands.h"
#include "core/json_reader.h"
#include "core/timestamp.h"
#include "modules/projects/project.h"
#include "modules/projects/project_files.h"

namespace moskel {
namespace {

namespace fs = std::filesystem;
using projects::MoskeProject;

// A folder of its own for each test, removed afterwards.
class TempDir {
 public:
  TempDir() {
    // mkdtemp overwrites the six X characters in the buffer it is given and returns that same
    // buffer, so the pattern has to be a writable string of its own and not a literal.
    std::string pattern = (fs::temp_directory_path() / "moskel-projects-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
    // mkdtemp creates the folder with mode 0700. This widens it to 0755, so other users may list
    // and enter it while only the owner can write.
    chmod(path_.c_str(), 0755);
  }
  ~TempDir() {
    std::error_code ignored;
    // Deleting entries needs write and search permission on the folder holding them, so full
    // access is put back on the top folder before the recursive removal. Both calls take an
    // error_code, which keeps a failed cleanup from throwing out of a destructor.
    fs::permissions(path_, fs::perms::all, ignored);
    fs::remove_all(path_, ignored);
  }
  // Gives a std::string rather than a path, so the result can go straight to the commands and also
  // be concatenated into the expected failure texts.
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

void write_bytes(const std::string& path, const std::string& bytes) {
  // The stream is a temporary, so it is flushed and closed at the end of this statement and the
  // bytes are on file when the function returns. Opening it this way also discards what the file
  // held before.
  std::ofstream(path, std::ios::binary) << bytes;
}

// A file that cannot be opened reads as an empty string, just like an empty file, so a test
// expecting empty content does not by itself prove that the file exists.
std::string read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

// Every clock read in these tests gives the same second.
class FixedClock {
 public:
  FixedClock() {
    // The clock is replaced through a free function, not through this object, so a FixedClock has
    // to be constructed before the first call that stamps a time. The 1738314900 seconds are 20119
    // whole days plus 33300 seconds, which gives 2025-01-31T09:15:00Z, the text the expected
    // outputs contain.
    set_clock_for_testing([] { return std::chrono::system_clock::time_point(std::chrono::seconds(1738314900)); });
  }
  ~FixedClock() { set_clock_for_testing({}); }
};
constexpr const char* kNow = "2025-01-31T09:15:00Z";

// Going through OrderedJson keeps the record's members in their written order (version, metadata,
// workspace, settings), whereas keys inside the workspace still come out sorted, as the expected
// texts show.
std::string compact(const MoskeProject& project) { return write_compact(OrderedJson(project)); }

// A chain of `blocks` linked blocks as the block editor serializes it.
Json block_chain(int blocks) {
  // Built from the tail forwards: the last block is made first and each pass wraps it in its
  // predecessor. For 3 blocks, b3 is made here, then b2 holds b3 under next, then b1 holds b2.
  // Each link adds two levels of nesting, the next object and the block inside it, so the depth of
  // the value grows with the length of the chain.
  Json block = {{"type", "moskel_noun"}, {"id", "b" + std::to_string(blocks)}, {"fields", {{"TEXT", "x"}}}};
  for (int i = blocks - 1; i >= 1; --i) {
    block = Json{{"type", "moskel_noun"}, {"id", "b" + std::to_string(i)}, {"next", {{"block", block}}}};
  }
  // The outer list holds only the head of the chain, because the other blocks are reached through
  // next. Json::array makes the one-element list explicit instead of leaving the braces to be
  // interpreted.
  return Json{{"blocks", {{"languageVersion", 0}, {"blocks", Json::array({block})}}}};
}

TEST(ProjectRecord, ANewProjectIsWrittenAsTheFourteenLineFile) {
  FixedClock clock;
  MoskeProject project = commands::create_new_project("Plan");
  // The exact text also fixes that there is no newline after the last brace, that the empty
  // workspace stays on one line, and that zoom is a floating value written as 1.0 while the scroll
  // positions are integers.
  EXPECT_EQ(projects::project_to_file_text(project),
            "{\n"
            "  \"version\": \"1.0.0\",\n"
            "  \"metadata\": {\n"
            "    \"name\": \"Plan\",\n"
            "    \"createdAt\": \"2025-01-31T09:15:00Z\",\n"
            "    \"modifiedAt\": \"2025-01-31T09:15:00Z\"\n"
            "  },\n"
            "  \"workspace\": {},\n"
            "  \"settings\": {\n"
            "    \"scrollX\": 0,\n"
            "    \"scrollY\": 0,\n"
            "    \"zoom\": 1.0\n"
            "  }\n"
            "}");
  EXPECT_EQ(compact(project),
            R"({"version":"1.0.0","metadata":{"name":"Plan","createdAt":"2025-01-31T09:15:00Z","modifiedAt":"2025-01-31T09:15:00Z"},"workspace":{},"settings":{"scrollX":0,"scrollY":0,"zoom":1.0}})");
}

struct ReadCase {
  const char* text;
  const char* expected;  // compact form, or "!" and the failure text
};

TEST(ProjectRecord, ReadsFileTextWithEveryRuleAndFailurePosition) {
  // The pieces have fixed lengths from which the expected columns follow. The opening with version
  // takes 15 characters, this text 56 and the rest 29, so the closing brace of the whole object is
  // column 101 and an x after one blank is column 103. Changing any piece shifts the positions in
  // the cases below.
  const std::string meta = R"("metadata":{"name":"n","createdAt":"c","modifiedAt":"m"})";
  const std::string rest = R"(,"workspace":{},"settings":{})";
  const std::string ok_compact = R"({"version":"1","metadata":{"name":"n","createdAt":"c","modifiedAt":"m"},"workspace":{},"settings":{}})";
  // Each pair is an input and its result, either the compact form written back or an exclamation
  // mark followed by the failure text. A missing field is reported at the closing brace of the
  // object lacking it: without createdAt the metadata closes at column 55, and without settings
  // the whole record closes at column 87.
  const std::string cases[][2] = {
      {"{}", "!missing field `version` at line 1 column 2"},
      {R"({"version":"1","metadata":{"name":"n","modifiedAt":"m"},"workspace":{},"settings":{}})",
       "!missing field `createdAt` at line 1 column 55"},
      {R"({"version":"1",)" + meta + R"(,"workspace":{}})", "!missing field `settings` at line 1 column 87"},
      {"{\"version\":\"1\"," + meta + rest + "}", ok_compact},
      {"{\"version\":\"1\"," + meta + rest + "}\n", ok_compact},
      {"{\"version\":\"1\"," + meta + rest + "} x", "!trailing characters at line 1 column 103"},
      {"\xEF\xBB\xBF{}", "!expected value at line 1 column 1"},
      {"", "!EOF while parsing a value at line 1 column 0"},
      {R"("x")", "!invalid type: string \"x\", expected struct MoskeProject at line 1 column 3"},
      {R"({"version":"1","metadata":5)" + rest + "}",
       "!invalid type: integer `5`, expected struct ProjectMetadata at line 1 column 27"},
      // Optional texts: absent and null read alike and are left out when written.
      {R"({"version":"1","metadata":{"name":"n","description":null,"createdAt":"c","modifiedAt":"m","author":null,"tags":[]})" + rest + "}",
       ok_compact},
      {R"({"version":"1","metadata":{"name":"n","createdAt":"c","modifiedAt":"m","tags":null})" + rest + "}",
       "!invalid type: null, expected a sequence at line 1 column 82"},
      {R"({"version":"1","metadata":{"name":"n","createdAt":"c","modifiedAt":"m","tags":["a",3]})" + rest + "}",
       "!invalid type: integer `3`, expected a string at line 1 column 84"},
      {R"({"version":"1","metadata":{"name":"n","name":"o","createdAt":"c","modifiedAt":"m"})" + rest + "}",
       "!duplicate field `name` at line 1 column 45"},
      {R"({"version":"1","version":"2",)" + meta + rest + "}", "!duplicate field `version` at line 1 column 25"},
      // Unknown members are dropped at every level; a repeated key inside a free value keeps the last.
      {R"({"extra":[1,{"deep":true}],"version":"1","metadata":{"name":"n","x":1,"createdAt":"c","modifiedAt":"m","author":"A","description":"D","tags":["t"]},"workspace":{"b":1,"a":2,"a":3},"settings":null})",
       R"({"version":"1","metadata":{"name":"n","description":"D","createdAt":"c","modifiedAt":"m","author":"A","tags":["t"]},"workspace":{"a":3,"b":1},"settings":null})"},
      // The array forms.
      {R"(["1.0.0",["n",null,"c","m",null],{},{}])",
       R"({"version":"1.0.0","metadata":{"name":"n","createdAt":"c","modifiedAt":"m"},"workspace":{},"settings":{}})"},
      {R"(["1.0.0",["n","d","c","m","a",["t"]],[],0])",
       R"({"version":"1.0.0","metadata":{"name":"n","description":"d","createdAt":"c","modifiedAt":"m","author":"a","tags":["t"]},"workspace":[],"settings":0})"},
      {R"(["1.0.0"])", "!invalid length 1, expected struct MoskeProject with 4 elements at line 1 column 9"},
      {R"(["1.0.0",["n","c","m"],{},{}])", "!invalid length 3, expected struct ProjectMetadata with 6 elements at line 1 column 22"},
      {R"(["1.0.0",["n",null,"c","m",null],{},{},5])", "!trailing characters at line 1 column 40"},
      // Numbers and texts.
      {R"({"version":"1",)" + meta + R"(,"workspace":{"i":1,"f":1.0,"e":1e2,"n":-3,"u":18446744073709551615},"settings":{}})",
       R"({"version":"1","metadata":{"name":"n","createdAt":"c","modifiedAt":"m"},"workspace":{"e":100.0,"f":1.0,"i":1,"n":-3,"u":18446744073709551615},"settings":{}})"},
      {R"({"version":"\u00e9\/\"\\\b\f\n\r\t\u0001\ud83d\ude00",)" + meta + rest + "}",
       R"({"version":"é/\"\\\b\f\n\r\t\u0001😀",)" + meta + rest + "}"},
      {R"({"version":"\ud83d",)" + meta + rest + "}", "!unexpected end of hex escape at line 1 column 19"},
      {R"({"version":"1",)" + meta + R"(,"workspace":{,"settings":{}})", "!key must be a string at line 1 column 86"},
      // Failures deep inside the free values.
      {R"({"version":"1",)" + meta + R"(,"workspace":{"a":["\x"]},"settings":{}})", "!invalid escape at line 1 column 93"},
      {R"({"version":"1",)" + meta + R"(,"workspace":{"a":[1e999]},"settings":{}})", "!number out of range at line 1 column 95"},
      {R"({"version":"1",)" + meta + R"(,"workspace":{"a":"\ud800x"},"settings":{}})", "!unexpected end of hex escape at line 1 column 97"},
      {R"({"version":"1",)" + meta + R"(,"workspace":{"a":tru},"settings":{}})", "!expected ident at line 1 column 93"},
      {R"({"version":"1",)" + meta + R"(,"workspace":{"a":[1,]},"settings":{}})", "!trailing comma at line 1 column 93"},
      {R"({"version":"1",)" + meta + R"(,"workspace":{"a":"\u00e9\n"},"settings":{"b":[null,false,-0.5]}})",
       R"({"version":"1","metadata":{"name":"n","createdAt":"c","modifiedAt":"m"},"workspace":{"a":"é\n"},"settings":{"b":[null,false,-0.5]}})"},
  };
  for (const auto& c : cases) {
    auto read = projects::parse_project_text(c[0]);
    // Compact JSON cannot start with an exclamation mark, so a success and a failure can never
    // yield the same string.
    std::string got = read ? compact(*read) : "!" + read.error();
    EXPECT_EQ(got, c[1]) << c[0];
    // The scan's reader, which builds no workspace, accepts and refuses exactly the same.
    auto metadata = projects::parse_project_metadata_text(c[0]);
    // Success is mapped to an empty text on both sides, so this catches one reader accepting what
    // the other refuses as well as two refusals that differ in wording or position.
    EXPECT_EQ(metadata ? "" : metadata.error(), read ? "" : read.error()) << c[0];
    // The values may only be dereferenced when both reads succeeded. A disagreement has already
    // been reported by the check above, so nothing is lost by skipping the comparison here.
    if (metadata && read) {
      EXPECT_EQ(*metadata, read->metadata);
    }
  }
}

TEST(ProjectRecord, ReadsParsedValuesWithoutPositions) {
  // These inputs are already parsed when the record is built, so the failures carry no line or
  // column. Surplus array elements also read differently: five elements give an invalid length
  // here, whereas the text reader stops at the fifth and reports trailing characters.
  const std::string cases[][2] = {
      {R"({"version":"1","metadata":{"name":"n","createdAt":"c","modifiedAt":"m"},"workspace":null})",
       "!missing field `settings`"},
      {R"(["1",["n",null,"c","m",null,[],7],{},{}])", "!invalid length 7, expected fewer elements in array"},
      {R"(["1",["n",null,"c","m",null],{},{},5])", "!invalid length 5, expected fewer elements in array"},
      {R"(["1"])", "!invalid length 1, expected struct MoskeProject with 4 elements"},
      {R"(true)", "!invalid type: boolean `true`, expected struct MoskeProject"},
      {R"({"version":"1","metadata":{"name":"n","createdAt":"c","modifiedAt":"m","tags":null},"workspace":1,"settings":2})",
       "!invalid type: null, expected a sequence"},
      {R"(["1",{"name":"n","createdAt":"c","modifiedAt":"m","description":null},null,null])",
       R"({"version":"1","metadata":{"name":"n","createdAt":"c","modifiedAt":"m"},"workspace":null,"settings":null})"},
  };
  for (const auto& c : cases) {
    // The parse result is dereferenced unchecked, so each input in the table must be valid JSON.
    // Malformed text belongs in the cases for the text reader.
    auto read = projects::project_from_json_value(*json::parse_json(c[0]));
    std::string got = read ? compact(*read) : "!" + read.error();
    EXPECT_EQ(got, c[1]) << c[0];
  }
}

TEST(ProjectRecord, TheExportValueSortsEveryKeyAndLeavesOutWhatIsNone) {
  auto project = projects::parse_project_text(
      R"({"version":"1","metadata":{"name":"n","description":"d","createdAt":"c","modifiedAt":"m","author":"a","tags":["t"]},"workspace":{"z":{"b":1,"a":2}},"settings":{"zoom":1}})");
  ASSERT_TRUE(project);
  // Unlike the file text, which starts with version, this value is sorted at the top level, in the
  // metadata and inside the workspace. The zoom given as the integer 1 stays 1 and does not turn
  // into 1.0.
  EXPECT_EQ(write_compact(projects::project_to_json_value(*project)),
            R"({"metadata":{"author":"a","createdAt":"c","description":"d","modifiedAt":"m","name":"n","tags":["t"]},"settings":{"zoom":1},"version":"1","workspace":{"z":{"a":2,"b":1}}})");
}

TEST(ProjectRecord, ALongChainOpensAgainAndDeeperNestingIsReadWholeOrGetsAClearText) {
  TempDir dir;
  auto project = commands::create_new_project("deep");
  // A chain is the natural way for block data to become deep: a hundred blocks in a row nest more
  // than two hundred levels, and both the writer and the reader have to get through them.
  project.workspace = block_chain(100);
  ASSERT_TRUE(commands::save_project(dir / "deep.moskel", project));
  auto loaded = commands::load_project(dir / "deep.moskel");
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(*loaded, project);

  // Whatever the depth, the workspace comes as the file holds it (the page says why it refuses
  // such block data); a file broken that deep says where.
  const std::string head = R"({"version":"1","metadata":{"name":"n","createdAt":"c","modifiedAt":"m"},"settings":{},"workspace":)";
  // Six hundred arrays inside one another, written without blanks, so the compact form of the
  // workspace must equal this string character for character.
  std::string deep = std::string(600, '[') + std::string(600, ']');
  write_bytes(dir / "nested.moskel", head + deep + "}");
  auto nested = commands::load_project(dir / "nested.moskel");
  ASSERT_TRUE(nested) << nested.error();
  EXPECT_EQ(write_compact(nested->workspace), deep);

  // The first 1000 characters are 600 opening and 400 closing brackets, which leaves 200 arrays
  // open. The next character is the brace that closes the record, at column head.size() + 1001,
  // and there the parser still wants a comma or a closing bracket.
  write_bytes(dir / "broken.moskel", head + deep.substr(0, 1000) + "}");
  auto refused = commands::load_project(dir / "broken.moskel");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Failed to parse project file: expected `,` or `]` at line 1 column " +
                                 std::to_string(head.size() + 1001));
}

TEST(ProjectCommands, SaveAndLoadRefuseInTheirOrder) {
  FixedClock clock;
  TempDir dir;
  const MoskeProject project = commands::create_new_project("Plan");
  // Opening a pipe for reading normally blocks until a writer appears, so a loader that did not
  // look at the file type first would hang this test instead of failing it. The link to /dev/zero
  // covers the related trap of a source that never ends.
  ASSERT_EQ(mkfifo((dir / "pipe.moskel").c_str(), 0644), 0);
  fs::create_symlink("/dev/zero", dir / "zero.moskel");
  fs::create_directory(dir / "folder.moskel");
  write_bytes(dir / "empty.moskel", "");
  // The byte E9 announces a three-byte UTF-8 sequence but a quote follows it, so the content is
  // invalid as text and is refused before the JSON parser could give a message of its own.
  write_bytes(dir / "latin1.moskel", "{\"version\":\"\xE9\"}");
  write_bytes(dir / "short.moskel", R"(["1.0.0"])");
  write_bytes(dir / "other.txt", "{}");
  // A sparse file just over the cap costs no disk space.
  { std::ofstream(dir / "huge.moskel"); }
  // resize_file works only on an existing file, which is why the empty one is created first. The
  // size is 67108865 bytes, the smallest that the loader has to refuse.
  fs::resize_file(dir / "huge.moskel", projects::kMaxFileBytes + 1);

  struct SaveCase {
    std::string path;
    std::string result;  // "" for success
  };
  // The extension is compared without regard to case and must be the very end of the name, so
  // Upper.MOSKEL passes and plan.moskel.txt does not. A name that is nothing but the extension is
  // accepted too.
  const SaveCase saves[] = {
      {dir / "Upper.MOSKEL", ""},
      {dir / "plan.moskel.txt", "File must have .moskel extension"},
      {dir / ".moskel", ""},
      {dir / "missing/plan.moskel", "Failed to write file: No such file or directory (os error 2)"},
      {dir / "folder.moskel", "Failed to write file: Is a directory (os error 21)"},
  };
  for (const SaveCase& c : saves) {
    auto saved = commands::save_project(c.path, project);
    EXPECT_EQ(saved ? "" : saved.error(), c.result) << c.path;
    // After a refused save nothing may exist at the path. The folder is the exception, since it
    // was there beforehand and must survive the attempt.
    EXPECT_EQ(fs::exists(c.path), c.result.empty() || c.path.ends_with("folder.moskel")) << c.path;
  }
  EXPECT_EQ(read_bytes(dir / "Upper.MOSKEL"), projects::project_to_file_text(project));
  // Saving does not create parent folders, so a mistyped folder gives an error and leaves no new
  // tree behind.
  EXPECT_FALSE(fs::exists(dir / "missing"));

  // The entries pin the order of the checks: existence, then extension, then reading, then
  // parsing. Thus absent.txt is reported as not found although its extension is wrong as well, and
  // only other.txt, which exists, gets the extension message. The first entry relies on the save
  // loop above having written Upper.MOSKEL.
  const std::string loads[][2] = {
      {dir / "Upper.MOSKEL", compact(project)},
      {dir / "absent.txt", "!File not found: " + (dir / "absent.txt")},
      {dir / "absent.moskel", "!File not found: " + (dir / "absent.moskel")},
      {dir / "other.txt", "!File must have .moskel extension"},
      {dir / "folder.moskel", "!Failed to read file: Is a directory (os error 21)"},
      {dir / "pipe.moskel", "!Failed to read file: Not a regular file"},
      {dir / "zero.moskel", "!Failed to read file: Not a regular file"},
      {dir / "huge.moskel", "!Failed to read file: File is larger than 67108864 bytes"},
      {dir / "latin1.moskel", "!Failed to read file: stream did not contain valid UTF-8"},
      {dir / "empty.moskel", "!Failed to parse project file: EOF while parsing a value at line 1 column 0"},
      {dir / "short.moskel", "!Failed to parse project file: invalid length 1, expected struct MoskeProject with 4 elements at line 1 column 9"},
  };
  for (const auto& c : loads) {
    auto loaded = commands::load_project(c[0]);
    EXPECT_EQ(loaded ? compact(*loaded) : "!" + loaded.error(), c[1]) << c[0];
  }
}

TEST(ProjectCommands, SavingThroughALinkReplacesTheTargetAndKeepsTheLink) {
  TempDir dir;
  auto project = commands::create_new_project("linked");
  write_bytes(dir / "real.moskel", "old");
  fs::create_symlink(dir / "real.moskel", dir / "link.moskel");
  ASSERT_TRUE(commands::save_project(dir / "link.moskel", project));
  // Putting a new file in place under the link's own name would turn the link into an ordinary
  // file and leave real.moskel with its old content. This check and the next one together rule
  // that out.
  EXPECT_TRUE(fs::is_symlink(dir / "link.moskel"));
  EXPECT_EQ(read_bytes(dir / "real.moskel"), projects::project_to_file_text(project));
}

TEST(ProjectCommands, UpdatingTheTimestampChangesModifiedAtAlone) {
  FixedClock clock;
  auto project = projects::parse_project_text(
      R"({"version":"0.9","metadata":{"name":"n","createdAt":"2024-01-01T00:00:00.000Z","modifiedAt":"2024-01-02T00:00:00.123Z","tags":["a"]},"workspace":{"k":1},"settings":null})");
  ASSERT_TRUE(project);
  // The old version, the null settings and the milliseconds in createdAt all come through as they
  // were read. Only modifiedAt is replaced, and it takes the form without milliseconds that the
  // clock text has.
  EXPECT_EQ(compact(commands::update_project_timestamp(*project)),
            R"({"version":"0.9","metadata":{"name":"n","createdAt":"2024-01-01T00:00:00.000Z","modifiedAt":"2025-01-31T09:15:00Z","tags":["a"]},"workspace":{"k":1},"settings":null})");
}

TEST(ProjectCommands, SavesOnlyWhatOpensAgainAndKeepsTheOldFileOtherwise) {
  TempDir dir;
  MoskeProject project = commands::create_new_project("large");
  project.workspace = Json{{"text", ""}};
  // With the text empty, this is the size of everything around it. Each plain ASCII letter then
  // adds exactly one byte because it needs no escaping, so cap minus frame letters give a file of
  // exactly the cap, and one letter more goes one byte over.
  const std::size_t frame = projects::project_to_file_text(project).size();
  const std::string path = dir / "large.moskel";
  // A file of exactly the reader's cap is saved and opens again.
  project.workspace["text"] = std::string(projects::kMaxFileBytes - frame, 'x');
  ASSERT_TRUE(commands::save_project(path, project));
  EXPECT_EQ(fs::file_size(path), projects::kMaxFileBytes);
  auto loaded = commands::load_project(path);
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(loaded->workspace, project.workspace);

  // One byte more is refused before anything is written, over the old file and at a new path.
  const std::string refusal =
      "Failed to write file: The project file would be larger than 67108864 bytes, the most that can be opened";
  // A different filler letter lets the last check of this test tell the old content from the
  // refused one, which a length alone would do less clearly.
  project.workspace["text"] = std::string(projects::kMaxFileBytes - frame + 1, 'y');
  for (const std::string& target : {path, dir / "new.moskel"}) {
    auto saved = commands::save_project(target, project);
    EXPECT_EQ(saved ? "" : saved.error(), refusal) << target;
  }
  EXPECT_FALSE(fs::exists(dir / "new.moskel"));
  // Counting the folder's entries also catches a temporary file left behind by the refused saves,
  // whatever its name. Only large.moskel may be there.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
  loaded = commands::load_project(path);
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(loaded->workspace["text"].get_ref<const std::string&>().find('y'), std::string::npos);
}

// Each export writes what its own import opens, up to the import's cap, and refuses one byte more
// before the file is touched: the old file stays byte for byte and no new one appears.
TEST(ProjectCommands, ExportsOnlyWhatTheirImportOpensAndKeepTheOldFileOtherwise) {
  // Ties one export to its matching import, so that the loop below can run the same steps at the
  // cap and one byte above it. Failures are turned into plain texts because the commands report
  // them through different result types.
  struct Case {
    const char* file;
    std::size_t cap;
    // The export's answer for `bytes` bytes of file: "" when it wrote, else its failure text.
    std::function<std::string(const std::string& path, std::size_t bytes)> export_file;
    std::function<std::string(const std::string& path)> import_file;  // "" when it opened
    const char* refusal;
  };
  const Json template_frame{{"type", "moskel-template"}, {"template", {{"name", ""}}}};
  // The size of the file with an empty name, to which each letter of the name adds one byte. The
  // later check that the file has exactly the cap's size holds only while the export writes this
  // same indented form.
  const std::size_t frame = write_indented(template_frame).size();
  const Case cases[] = {
      {"t.moskel-template", projects::kMaxFileBytes,
       [&](const std::string& path, std::size_t bytes) {
         Json file = template_frame;
         // The subtraction is unsigned, so bytes must not be smaller than the frame. The loop asks
         // only for the cap and the cap plus one, which are far above it.
         file["template"]["name"] = std::string(bytes - frame, 'n');
         auto result = commands::export_template(path, file);
         return result.success ? std::string() : result.message;
       },
       [](const std::string& path) {
         auto opened = commands::import_template(path);
         return opened ? std::string() : opened.error();
       },
       "Failed to write file: The template file would be larger than 67108864 bytes, the most that can be opened"},
      {"w.json", commands::kMaxWizardFileBytes,
       [](const std::string& path, std::size_t bytes) {
         // The wizard export writes its text as given, so the length of the string is the length
         // of the file and no frame has to be subtracted. A run of one letter is not JSON, and the
         // import must open it all the same.
         auto written = commands::export_custom_wizards(path, std::string(bytes, 'w'));
         return written ? std::string() : written.error();
       },
       [](const std::string& path) {
         auto opened = commands::import_custom_wizards(path);
         return opened ? std::string() : opened.error();
       },
       "Failed to write wizard file: The wizard file would be larger than 16777216 bytes, the most that can be opened"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string path = dir / c.file;
    ASSERT_EQ(c.export_file(path, c.cap), "") << c.file;
    EXPECT_EQ(fs::file_size(path), c.cap) << c.file;
    EXPECT_EQ(c.import_file(path), "") << c.file;

    // Taken before the refused exports, so that the file can be compared with its own earlier
    // bytes and not merely by size.
    const std::string old_text = read_bytes(path);
    const std::string fresh = dir / (std::string("new-") + c.file);
    for (const std::string& target : {path, fresh}) {
      EXPECT_EQ(c.export_file(target, c.cap + 1), c.refusal) << target;
    }
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing both contents, which can be 64
    // MiB each.
    EXPECT_TRUE(read_bytes(path) == old_text) << c.file << ": the old file changed";
    EXPECT_FALSE(fs::exists(fresh)) << fresh;
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1) << c.file;
  }
}

// A writer killed at any moment of a save leaves the old file or the new one, never a torn one,
// and nothing beside it that the next save does not clear.
TEST(ProjectCommands, AKilledSaveNeverLeavesAFileThatFailsToLoadNorAnythingBesideIt) {
  TempDir dir;
  const std::string path = dir / "big.moskel";
  MoskeProject small = commands::create_new_project("small");
  MoskeProject big = commands::create_new_project("big");
  // The values alone come to 800000 bytes, so writing this project takes long enough for a kill to
  // land in the middle of it. The small project alternates with it, which makes a mixture of the
  // two detectable as a file that no longer parses.
  for (int i = 0; i < 20000; ++i) big.workspace["k" + std::to_string(i)] = std::string(40, 'x');
  ASSERT_TRUE(commands::save_project(path, small));
  for (int round = 0; round < 20; ++round) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child never leaves its loop. If it did, it would carry on with the parent's part of the
    // test and finally run the TempDir destructor, removing the folder that the parent is still
    // using.
    if (child == 0) {
      close(ready[0]);
      for (int i = 0;; ++i) {
        if (i == 1) (void)!write(ready[1], "r", 1);  // one save done, the next one under way
        (void)commands::save_project(path, i % 2 ? small : big);
      }
    }
    // With the parent's copy of the write end closed, a child that dies early makes the read below
    // return 0 and fail the assertion. With the copy left open, the read would wait forever.
    close(ready[1]);
    char signal_byte;
    ASSERT_EQ(read(ready[0], &signal_byte, 1), 1);
    close(ready[0]);
    // SIGKILL cannot be caught, so no cleanup code runs in the child and the folder stays exactly
    // as the interrupted save left it. Waiting for the child afterwards makes sure that it is gone
    // before the folder is examined.
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    auto loaded = commands::load_project(path);
    ASSERT_TRUE(loaded) << "round " << round << ": " << loaded.error();
    EXPECT_TRUE(loaded->metadata.name == "small" || loaded->metadata.name == "big");
    // The file being written has no name until it is whole; only in the instant between naming it
    // and putting it in place can a kill leave it beside the file, and the next save clears it.
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      const std::string name = entry.path().filename().string();
      // The prefix is 16 characters long, so a total of 22 leaves room for a suffix of exactly 6.
      // Any other name beside the project file fails the round.
      EXPECT_TRUE(name == "big.moskel" || (name.starts_with(".big.moskel.tmp-") && name.size() == 22))
          << "round " << round << " left " << name;
    }
    // This save has two jobs: it must clear whatever the kill left, which the listing below
    // checks, and it puts the small project back as the starting point of the next round.
    ASSERT_TRUE(commands::save_project(path, small));
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir.path())) left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"big.moskel"}) << "round " << round;
  }
}

TEST(ExportCommands, WriteTheDocumentsByteForByte) {
  FixedClock clock;
  TempDir dir;
  struct Case {
    std::string content;
    commands::ExportFormat format;
    std::string bytes;
  };
  // Plain text passes through unchanged, including its CR LF and an empty document. Markdown gets
  // a heading in front and a newline at the end, and the JSON form escapes quotes and newlines but
  // leaves the Japanese characters as UTF-8.
  const Case cases[] = {
      {"", commands::ExportFormat::Txt, ""},
      {"line\r\nnext", commands::ExportFormat::Txt, "line\r\nnext"},
      {"abc", commands::ExportFormat::Md, "# Generated Prompt\n\nabc\n"},
      {"文書\n\"q\"", commands::ExportFormat::Json,
       "{\n  \"content\": \"文書\\n\\\"q\\\"\",\n  \"exportedAt\": \"2025-01-31T09:15:00Z\",\n"
       "  \"type\": \"prompt\",\n  \"version\": \"1.0.0\"\n}"},
  };
  for (const Case& c : cases) {
    const std::string path = dir / "out";
    // The old content is 31 bytes long, so an export that did not replace the whole file would
    // show here: the empty document must leave 0 bytes, and the Markdown one 24.
    write_bytes(path, "previous content that is longer");
    auto result = commands::export_prompt(path, c.content, c.format);
    // The path is pasted into the expected JSON without escaping, so the comparison holds only
    // while the temporary folder's path contains no quote or backslash. The name has no extension
    // either, which shows that the format comes from the argument and not from the path.
    EXPECT_EQ(write_compact(OrderedJson(result)),
              R"({"success":true,"path":")" + path + R"(","message":"Export successful"})");
    EXPECT_EQ(read_bytes(path), c.bytes);
  }
  // A failed export is still an ordinary result, with success false and a null path. The raw
  // string needs its own delimiter because the message ends in a parenthesis followed by a quote,
  // which would close the plain form early.
  EXPECT_EQ(write_compact(OrderedJson(commands::export_prompt(dir / "no/such/x.txt", "a", commands::ExportFormat::Txt))),
            R"x({"success":false,"path":null,"message":"Failed to write file: No such file or directory (os error 2)"})x");

  auto project = projects::project_from_json_value(*json::parse_json(
      R"({"version":"1.0.0","metadata":{"name":"P","description":null,"createdAt":"c","modifiedAt":"m","author":null,"tags":[]},"workspace":{"blocks":{"z":1,"a":{"y":2,"b":3}}},"settings":{"zoom":1,"scrollX":0}})"));
  ASSERT_TRUE(project);
  // An empty prompt is still written as an empty generatedPrompt member. The null description, the
  // null author and the empty tags, by contrast, vanish from the project inside the export.
  auto result = commands::export_project(dir / "p.json", *project, "");
  EXPECT_EQ(result.message, "Project export successful");
  EXPECT_EQ(read_bytes(dir / "p.json"),
            "{\n"
            "  \"exportedAt\": \"2025-01-31T09:15:00Z\",\n"
            "  \"generatedPrompt\": \"\",\n"
            "  \"project\": {\n"
            "    \"metadata\": {\n"
            "      \"createdAt\": \"c\",\n"
            "      \"modifiedAt\": \"m\",\n"
            "      \"name\": \"P\"\n"
            "    },\n"
            "    \"settings\": {\n"
            "      \"scrollX\": 0,\n"
            "      \"zoom\": 1\n"
            "    },\n"
            "    \"version\": \"1.0.0\",\n"
            "    \"workspace\": {\n"
            "      \"blocks\": {\n"
            "        \"a\": {\n"
            "          \"b\": 3,\n"
            "          \"y\": 2\n"
            "        },\n"
            "        \"z\": 1\n"
            "      }\n"
            "    }\n"
            "  },\n"
            "  \"type\": \"project_export\",\n"
            "  \"version\": \"1.0.0\"\n"
            "}");
  EXPECT_EQ(write_compact(OrderedJson(commands::export_project(dir / "none/p.json", *project, "x"))),
            R"x({"success":false,"path":null,"message":"Failed to write file: No such file or directory (os error 2)"})x");
}

TEST(TemplateCommands, ExportWritesSortedJsonAndRefusesAWrongExtension) {
  TempDir dir;
  Json document = *json::parse_json(
      R"({"type":"moskel-template","version":"1.0.0","exportedAt":"t","exportedFrom":"Moskel Vav v1.2.0","template":{"name":"Grüße","previewText":"p","blocks":{"z":1,"a":2},"blockCount":2}})");
  const std::string upper = dir / "Greeting.MOSKEL-TEMPLATE";
  // As with project files, the extension is matched without regard to case, and the answer repeats
  // the path as it was given.
  EXPECT_EQ(write_compact(OrderedJson(commands::export_template(upper, document))),
            R"({"success":true,"path":")" + upper + R"(","message":"Template export successful"})");
  EXPECT_EQ(read_bytes(upper),
            "{\n  \"exportedAt\": \"t\",\n  \"exportedFrom\": \"Moskel Vav v1.2.0\",\n  \"template\": {\n"
            "    \"blockCount\": 2,\n    \"blocks\": {\n      \"a\": 2,\n      \"z\": 1\n    },\n"
            "    \"name\": \"Grüße\",\n    \"previewText\": \"p\"\n  },\n  \"type\": \"moskel-template\",\n"
            "  \"version\": \"1.0.0\"\n}");
  // The extension is checked before anything is written, so the refused name must not appear in
  // the folder, as the next check confirms.
  EXPECT_EQ(write_compact(OrderedJson(commands::export_template(dir / "g.moskel", document))),
            R"({"success":false,"path":null,"message":"File must have .moskel-template extension"})");
  EXPECT_FALSE(fs::exists(dir / "g.moskel"));
  // The export does not look at the shape of the document: nullptr becomes the JSON value null and
  // is written as those four characters.
  EXPECT_TRUE(commands::export_template(dir / "null.moskel-template", nullptr).success);
  EXPECT_EQ(read_bytes(dir / "null.moskel-template"), "null");
  EXPECT_EQ(commands::export_template(dir / "no/x.moskel-template", document).message,
            "Failed to write file: No such file or directory (os error 2)");
}

TEST(TemplateCommands, ImportRefusesInItsOrderAndAnswersTheWholeDocument) {
  TempDir dir;
  // A template member that is present but null counts as template data, so this file opens. Only a
  // document without the member gets the missing data message, as empty-data does.
  write_bytes(dir / "good.moskel-template", R"({"type":"moskel-template","template":null,"z":{"b":1,"a":2}})");
  write_bytes(dir / "broken.txt", "{");
  write_bytes(dir / "broken.moskel-template", "{\"type\":");
  write_bytes(dir / "bom.moskel-template", "\xEF\xBB\xBF{}");
  write_bytes(dir / "tail.moskel-template", R"({"type":"moskel-template","template":1} x)");
  // The type must match letter for letter, unlike the extension, so a difference in capitals alone
  // is refused.
  write_bytes(dir / "case.moskel-template", R"({"type":"Moskel-Template","template":{}})");
  write_bytes(dir / "array.moskel-template", R"([{"type":"moskel-template"}])");
  write_bytes(dir / "typeless.moskel-template", R"({"template":{}})");
  write_bytes(dir / "number.moskel-template", R"({"type":5,"template":{}})");
  write_bytes(dir / "empty-data.moskel-template", R"({"type":"moskel-template"})");
  write_bytes(dir / "latin1.moskel-template", "{\"type\":\"\xE9\"}");
  ASSERT_EQ(mkfifo((dir / "pipe.moskel-template").c_str(), 0644), 0);
  fs::create_directory(dir / "dir.moskel-template");

  // Here the extension comes before existence, the reverse of loading a project, so absent.txt
  // gets the extension message. After that come existence, reading, parsing, the type and last the
  // template data. In the tail case the object ends at column 39 and a blank follows, which puts
  // the stray x at column 41.
  const std::string cases[][2] = {
      {dir / "good.moskel-template", R"({"template":null,"type":"moskel-template","z":{"a":2,"b":1}})"},
      {dir / "broken.txt", "!File must have .moskel-template extension"},
      {dir / "absent.txt", "!File must have .moskel-template extension"},
      {dir / "absent.moskel-template", "!File not found: " + (dir / "absent.moskel-template")},
      {dir / "dir.moskel-template", "!Failed to read file: Is a directory (os error 21)"},
      {dir / "pipe.moskel-template", "!Failed to read file: Not a regular file"},
      {dir / "latin1.moskel-template", "!Failed to read file: stream did not contain valid UTF-8"},
      {dir / "broken.moskel-template", "!Failed to parse template file: EOF while parsing a value at line 1 column 8"},
      {dir / "bom.moskel-template", "!Failed to parse template file: expected value at line 1 column 1"},
      {dir / "tail.moskel-template", "!Failed to parse template file: trailing characters at line 1 column 41"},
      {dir / "case.moskel-template", "!Invalid template file format: missing or incorrect type field"},
      {dir / "array.moskel-template", "!Invalid template file format: missing or incorrect type field"},
      {dir / "typeless.moskel-template", "!Invalid template file format: missing or incorrect type field"},
      {dir / "number.moskel-template", "!Invalid template file format: missing or incorrect type field"},
      {dir / "empty-data.moskel-template", "!Invalid template file format: missing template data"},
  };
  for (const auto& c : cases) {
    auto imported = commands::import_template(c[0]);
    // A successful import answers the whole document, including members it has no use for such as
    // z, with the keys sorted at each level.
    EXPECT_EQ(imported ? write_compact(*imported) : "!" + imported.error(), c[1]) << c[0];
  }
}

}  // namespace
}  // namespace moskel
