/*
 * Runs a table of DSL texts through the marked and the raw prompt generator and compares the whole
 * output, blanks and final newline included. A second test takes two of the same texts and looks
 * at the segments that parse_dsl_segments makes of them, which shows where the doubled blanks in
 * some table rows come from.
 */
#include "modules/prompt/prompt_generation.h"

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "modules/prompt/dsl_segments.h"

namespace moskel::prompt {
namespace {

struct PromptCase {
  std::string_view input;
  // Each noun is followed by " (NOUN)", even an empty one: "_N:" alone gives " (NOUN)".
  std::string_view marked;
  // The same text without the marks. When nothing is left, as for "_N:" alone, the newline goes
  // too and the result is empty.
  std::string_view raw;
};

const PromptCase kPromptCases[] = {
    {"_N:User が _N:ドキュメント を _V:要約して",
     "User (NOUN) が ドキュメント (NOUN) を 要約して\n", "User が ドキュメント を 要約して\n"},
    {"_V:analyze the _N:document", "analyze the document (NOUN)\n", "analyze the document\n"},
    {"_V:mettre à jour le _N:fichier", "mettre à jour le fichier (NOUN)\n",
     "mettre à jour le fichier\n"},
    {"_N:A\r\n_V:check\n\nmore", "A (NOUN) check more\n", "A check more\n"},
    {"_N:User  _V:analyze", "User (NOUN) analyze\n", "User analyze\n"},
    {"_N:東京\u3000タワー", "東京 (NOUN) タワー\n", "東京 タワー\n"},
    {"", "", ""},
    {" \t\r\n \n\u3000", "", ""},
    {"_N:", " (NOUN)\n", ""},
    {"_N:a _N:", "a (NOUN)  (NOUN)\n", "a \n"},
    {"a _V: b", "a  b\n", "a  b\n"},
    {"x _V: _V:  y", "x y\n", "x y\n"},
    {"x _V: _V: y", "x   y\n", "x   y\n"},
    {"_V: _V: _N:x", "x (NOUN)\n", "x\n"},
    {"_N:a _V: _V: _N:b", "a (NOUN)  b (NOUN)\n", "a  b\n"},
    // A single empty word is no text, so the run goes on past the noun.
    {"_V: _N:a b", "a (NOUN) b\n", "a b\n"},
    {"_n:x _v:y", "_n:x _v:y\n", "_n:x _v:y\n"},
    {"_N:_V:x", "_V:x (NOUN)\n", "_V:x\n"},
    {"_V:_N:x", "_N:x\n", "_N:x\n"},
    {"a   b", "a b\n", "a b\n"},
    {"a    b", "a b\n", "a b\n"},
    {"a\rb", "a b\n", "a b\n"},
    {"first line\nsecond  line", "first line second line\n", "first line second line\n"},
    {"\n\n_N:x\n", "x (NOUN)\n", "x\n"},
    // The no-break space and the other Unicode blanks separate words; inside a piece only words
    // count, so runs of them collapse to one blank.
    {"a\u00A0\u00A0b\u2003c", "a b c\n", "a b c\n"},
    {"voilà résumé", "voilà résumé\n", "voilà résumé\n"},
};

TEST(PromptGeneration, MarkedAndRawPromptFromDslText) {
  for (const PromptCase& c : kPromptCases) {
    EXPECT_EQ(generate_prompt_from_text(c.input), c.marked) << c.input;
    EXPECT_EQ(generate_raw_prompt_from_text(c.input), c.raw) << c.input;
  }
}

TEST(PromptGeneration, SegmentsSeparateNounsFromRunsOfOtherWords) {
  const std::vector<DslSegment> expected = {
      {"User", true}, {"が", false}, {"ドキュメント", true}, {"を 要約して", false}};
  EXPECT_EQ(parse_dsl_segments("_N:User が _N:ドキュメント を _V:要約して"), expected);
  // Two empty words make a run with empty text, which still counts as a segment. Joined by single
  // blanks, "a (NOUN)", "" and "b (NOUN)" give the two blanks seen in the table.
  const std::vector<DslSegment> empty_run = {{"a", true}, {"", false}, {"b", true}};
  EXPECT_EQ(parse_dsl_segments("_N:a _V: _V: _N:b"), empty_run);
}

}  // namespace
}  // namespace moskel::prompt
