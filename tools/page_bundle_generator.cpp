// Build step: checks every file of a page folder (UTF-8 without a byte-order mark, CR LF line
// ends), adds the third-party files named on the command line byte for byte, checks every script
// an HTML file of the folder loads against the digest it carries, compresses each file into one
// Brotli stream and writes the bundle table and the script hash list as C++ source.
//
//   moskel-page-bundle-gen <page folder> <variable name> <output .cpp> [<key>=<file>]...
//
// A <key>=<file> argument puts <file> under the table key <key> ("/vendor/x.js=/path/x.js").
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <brotli/encode.h>

#include "page_files.h"
#include "shell/page_bundle.h"
#include "shell/page_server.h"

namespace fs = std::filesystem;

namespace {

struct PageFile {
  std::string key;   // "/css/common.css"
  std::string content;
  std::vector<std::uint8_t> stream;
  std::string source;  // where an added file came from; empty for the page folder's own
};

[[noreturn]] void fail(const std::string& message) {
  std::cerr << "moskel-page-bundle-gen: " << message << '\n';
  std::exit(1);
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fail("cannot read " + path.string());
  std::ostringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

std::vector<std::uint8_t> compress(const std::string& content) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(content.size()) + 16);
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, 22, BROTLI_MODE_TEXT, content.size(),
                             reinterpret_cast<const std::uint8_t*>(content.data()), &size,
                             out.data())) {
    fail("Brotli compression failed");
  }
  out.resize(size);
  return out;
}

// A seed and a power-of-two size under which every key gets a slot of its own.
std::pair<std::uint32_t, std::size_t> perfect_hash(const std::vector<PageFile>& files) {
  for (std::size_t size = 4; size < (1u << 24); size *= 2) {
    if (size < files.size() * 2) continue;
    for (std::uint32_t seed = 0; seed < 100000; ++seed) {
      std::vector<bool> used(size);
      bool clash = false;
      for (const PageFile& file : files) {
        std::size_t slot = moskel::shell::asset_key_hash(file.key, seed) & (size - 1);
        if (used[slot]) {
          clash = true;
          break;
        }
        used[slot] = true;
      }
      if (!clash) return {seed, size};
    }
  }
  fail("no perfect hash found");
}

std::string cpp_string(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7F) {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\%03o", c);
      out += buffer;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// The table key a script address of the HTML file `html_key` names, or "" for an address outside
// the page (another scheme or host).
std::string key_of_address(const std::string& html_key, std::string address) {
  address = address.substr(0, address.find_first_of("?#"));
  if (address.find(':') != std::string::npos || address.starts_with("//")) return "";
  if (!address.starts_with('/')) address = html_key.substr(0, html_key.rfind('/') + 1) + address;
  return moskel::shell::asset_key_of(address);
}

// Every script an HTML file loads must be a file of the bundle, and one that carries a digest must
// match it: the page never runs code from elsewhere, nor a copy other than the pinned one.
void check_scripts(const std::string& folder_name, const std::vector<PageFile>& files) {
  for (const PageFile& html : files) {
    if (!html.key.ends_with(".html") || !html.source.empty()) continue;
    const std::string where = folder_name + html.key;
    for (const moskel::tools::ScriptReference& script : moskel::tools::script_references(html.content)) {
      const std::string key = key_of_address(html.key, script.src);
      if (key.empty()) {
        fail(where + ": loads the script " + script.src +
             " from outside the page; every script must ship in the bundle");
      }
      auto file = std::find_if(files.begin(), files.end(),
                               [&](const PageFile& f) { return f.key == key; });
      if (file == files.end()) fail(where + ": loads the script " + script.src + ", which is not in the bundle");
      if (script.integrity.empty()) {
        if (!file->source.empty()) {
          fail(where + ": the script " + script.src + " carries no integrity digest");
        }
        continue;
      }
      const std::string actual = moskel::tools::integrity_of(file->content);
      if (script.integrity != actual) {
        fail(where + ": the script " + script.src + " expects digest " + script.integrity + " but " +
             (file->source.empty() ? folder_name + file->key : file->source) + " has " + actual +
             " (not the pinned release: reinstall it with npm ci)");
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    fail("usage: moskel-page-bundle-gen <page folder> <variable name> <output .cpp> [<key>=<file>]...");
  }
  const fs::path folder = argv[1];
  const std::string variable = argv[2];
  const fs::path output = argv[3];

  std::vector<PageFile> files;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(folder, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (!it->is_regular_file()) continue;
    std::string relative = fs::relative(it->path(), folder).generic_string();
    PageFile file{"/" + relative, read_file(it->path()), {}, {}};
    // The page is served byte for byte, so its files must already be in the form it expects.
    if (auto problem = moskel::tools::page_text_problem(file.content)) {
      fail(folder.filename().string() + "/" + relative + ": " + *problem);
    }
    file.stream = compress(file.content);
    files.push_back(std::move(file));
  }
  if (error) fail("cannot list " + folder.string() + ": " + error.message());
  for (int i = 4; i < argc; ++i) {
    const std::string added = argv[i];
    const std::size_t equals = added.find('=');
    if (equals == std::string::npos || !added.starts_with('/') || equals == 1) {
      fail("expected <key>=<file> with a key starting with \"/\": " + added);
    }
    const std::string key = added.substr(0, equals);
    const fs::path source = added.substr(equals + 1);
    if (!fs::is_regular_file(source, error)) fail(source.string() + " is missing");
    if (std::any_of(files.begin(), files.end(), [&](const PageFile& f) { return f.key == key; })) {
      fail("two files for the key " + key);
    }
    // Third-party files are taken byte for byte: their digest is what the page checks.
    PageFile file{key, read_file(source), {}, source.string()};
    file.stream = compress(file.content);
    files.push_back(std::move(file));
  }
  check_scripts(folder.filename().string(), files);
  std::sort(files.begin(), files.end(),
            [](const PageFile& a, const PageFile& b) { return a.key < b.key; });

  auto [seed, size] = perfect_hash(files);
  std::vector<int> slot_of_file(size, -1);
  for (std::size_t i = 0; i < files.size(); ++i) {
    slot_of_file[moskel::shell::asset_key_hash(files[i].key, seed) & (size - 1)] =
        static_cast<int>(i);
  }

  std::ostringstream out;
  out << "// Generated by moskel-page-bundle-gen from " << folder.filename().string()
      << "/; do not edit.\n"
      << "#include \"shell/page_bundle.h\"\n\n"
      << "namespace {\n\n"
      << "using moskel::shell::PageAsset;\nusing moskel::shell::ScriptHash;\n\n";
  for (std::size_t i = 0; i < files.size(); ++i) {
    out << "// " << files[i].key << ": " << files[i].content.size() << " bytes\n"
        << "constexpr std::uint8_t stream_" << i << "[] = {";
    for (std::size_t b = 0; b < files[i].stream.size(); ++b) {
      if (b % 24 == 0) out << "\n   ";
      out << ' ' << static_cast<unsigned>(files[i].stream[b]) << ',';
    }
    out << "\n};\n\n";
  }
  out << "constexpr PageAsset slots[] = {\n";
  for (int index : slot_of_file) {
    if (index < 0) {
      out << "    {},\n";
    } else {
      out << "    {" << cpp_string(files[index].key) << ", stream_" << index << "},\n";
    }
  }
  out << "};\n\n";
  std::vector<std::string> hashes;
  for (const PageFile& file : files) {
    if (file.key.ends_with(".js")) hashes.push_back(moskel::tools::script_hash_of(file.content));
  }
  if (!hashes.empty()) {
    out << "constexpr ScriptHash script_hashes[] = {\n";
    for (const std::string& hash : hashes) {
      out << "    {ScriptHash::Kind::Script, " << cpp_string(hash) << "},\n";
    }
    out << "};\n\n";
  }
  out << "}  // namespace\n\n"
      << "namespace moskel::bundles {\n\n"
      << "extern const moskel::shell::BundleData " << variable << ";\n"
      << "const moskel::shell::BundleData " << variable << "{slots, " << seed << "u, "
      << (hashes.empty() ? "{}" : "script_hashes") << "};\n\n"
      << "}  // namespace moskel::bundles\n";

  // Written through a temporary file so that an interrupted build leaves no half-written source.
  fs::path temporary = output;
  temporary += ".tmp";
  {
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    file << out.str();
    if (!file) fail("cannot write " + temporary.string());
  }
  fs::rename(temporary, output, error);
  if (error) fail("cannot write " + output.string() + ": " + error.message());
  return 0;
}
