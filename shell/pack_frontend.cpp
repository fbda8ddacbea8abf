// Build step: packs front-end files into a C++ source, each Brotli-compressed.
//
//   harvella_pack_frontend LIST OUTPUT FUNCTION
//
// LIST has one file a line: the path it is served at, a tab, the file on disk.
// OUTPUT defines `harvella::shell::PackagedSet FUNCTION()` over those files.
#include <brotli/encode.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "shell/packaged_frontend.h"

namespace {

struct Entry {
  std::string path;
  std::string file;
};

std::vector<Entry> readList(const std::string& listFile) {
  std::ifstream in(listFile);
  if (!in) throw std::runtime_error("cannot read " + listFile);
  std::vector<Entry> entries;
  std::set<std::string> seen;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    const auto tab = line.find('\t');
    if (tab == std::string::npos) throw std::runtime_error("bad line in " + listFile + ": " + line);
    Entry e{line.substr(0, tab), line.substr(tab + 1)};
    if (!e.path.starts_with('/')) e.path = "/" + e.path;
    if (!seen.insert(e.path).second)
      throw std::runtime_error("two files would be served at " + e.path);
    entries.push_back(std::move(e));
  }
  return entries;
}

std::string readFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + name);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string compress(const std::string& data, std::string_view contentType) {
  std::string out(BrotliEncoderMaxCompressedSize(data.size()) + 16, '\0');
  std::size_t size = out.size();
  const bool text = contentType.starts_with("text/") || contentType.ends_with("json") ||
                    contentType.ends_with("xml") || contentType == "image/svg+xml";
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW,
                             text ? BROTLI_MODE_TEXT : BROTLI_MODE_GENERIC, data.size(),
                             reinterpret_cast<const std::uint8_t*>(data.data()), &size,
                             reinterpret_cast<std::uint8_t*>(out.data())))
    throw std::runtime_error("Brotli could not compress the data");
  out.resize(size);
  return out;
}

// A C++ string literal holding exactly these bytes: every byte as a
// three-digit octal escape, so no escape can run into the next character.
std::string literal(std::string_view bytes) {
  static constexpr std::size_t kPerLine = 40;
  std::string out;
  out.reserve(bytes.size() * 4 + bytes.size() / kPerLine * 4 + 4);
  out += '"';
  char esc[5];
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0 && i % kPerLine == 0) out += "\"\n    \"";
    std::snprintf(esc, sizeof esc, "\\%03o", static_cast<unsigned char>(bytes[i]));
    out += esc;
  }
  out += '"';
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: " << argv[0] << " LIST OUTPUT FUNCTION\n";
    return 2;
  }
  try {
    const auto entries = readList(argv[1]);
    std::ostringstream data, table;
    std::size_t originalBytes = 0, packedBytes = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const auto& e = entries[i];
      const std::string original = readFile(e.file);
      const std::string_view type = harvella::shell::contentTypeFor(e.path);
      const std::string packed = compress(original, type);
      originalBytes += original.size();
      packedBytes += packed.size();
      data << "const char kData" << i << "[] =\n    " << literal(packed) << ";\n";
      table << "    {" << literal(e.path) << ", \"" << type << "\", {kData" << i << ", "
            << packed.size() << "}, " << original.size() << "},\n";
    }
    std::ostringstream source;
    source << "// Generated at build time by harvella_pack_frontend; do not edit.\n"
           << "#include <array>\n\n#include \"shell/packaged_frontend.h\"\n\n"
           << "namespace harvella::shell {\nnamespace {\n\n"
           << data.str() << "\nconst std::array<PackagedFile, " << entries.size()
           << "> kFiles = {{\n"
           << table.str() << "}};\n\n}  // namespace\n\n"
           << "PackagedSet " << argv[3] << "() { return kFiles; }\n\n"
           << "}  // namespace harvella::shell\n";
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out << source.str();
    if (!out.flush()) throw std::runtime_error(std::string("cannot write ") + argv[2]);
    std::cout << "packed " << entries.size() << " files, " << originalBytes << " -> " << packedBytes
              << " bytes\n";
  } catch (const std::exception& e) {
    std::cerr << argv[0] << ": " << e.what() << "\n";
    return 1;
  }
  return 0;
}
