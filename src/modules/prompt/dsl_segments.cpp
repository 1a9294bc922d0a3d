#include "modules/prompt/dsl_segments.h"

#include "core/unicode.h"

namespace moskel::prompt {

namespace {

constexpr std::string_view kNounPrefix = "_N:";
constexpr std::string_view kVerbPrefix = "_V:";
constexpr std::string_view kCut = "  ";

// The words seen since the last segment, already joined by single blanks.
class Run {
 public:
  void add(std::string_view word) {
    if (words_ > 0) joined_ += ' ';
    joined_ += word;
    ++words_;
  }

  // A run of nothing or of one empty word carries no text and is kept going instead.
  void close_into(std::vector<DslSegment>& segments) {
    if (joined_.empty()) return;
    segments.push_back(DslSegment{std::string(unicode::trim(joined_)), false});
    joined_.clear();
    words_ = 0;
  }

 private:
  std::string joined_;
  std::size_t words_ = 0;
};

void parse_piece(std::string_view piece, std::vector<DslSegment>& segments) {
  Run run;
  for (std::string_view word : unicode::split_words(piece)) {
    if (word.starts_with(kNounPrefix)) {
      run.close_into(segments);
      segments.push_back(DslSegment{std::string(word.substr(kNounPrefix.size())), true});
      continue;
    }
    if (word.starts_with(kVerbPrefix)) word.remove_prefix(kVerbPrefix.size());
    run.add(word);
  }
  run.close_into(segments);
}

// Lines and pieces are not trimmed first: a piece of white space only holds no words and adds
// nothing, so the trim would only scan the text again.
void parse_line(std::string_view line, std::vector<DslSegment>& segments) {
  while (!line.empty()) {
    const std::size_t cut = line.find(kCut);
    parse_piece(line.substr(0, cut), segments);
    if (cut == std::string_view::npos) break;
    line.remove_prefix(cut + kCut.size());
  }
}

}  // namespace

std::vector<DslSegment> parse_dsl_segments(std::string_view input) {
  std::vector<DslSegment> segments;
  // A carriage return before the line feed is white space and goes with the trim.
  while (!input.empty()) {
    const std::size_t end = input.find('\n');
    parse_line(input.substr(0, end), segments);
    if (end == std::string_view::npos) break;
    input.remove_prefix(end + 1);
  }
  return segments;
}

}  // namespace moskel::prompt
