// The layout tables: each folder, what lives there and what it may include
// besides itself, read from the layer files the layer checks enforce. The
// comment lines right above a folder's line are its description; a folder
// without one stops the printer, so the table never has an empty row.
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "doc_lists.hpp"

namespace tessavon::doc_lists {

namespace {

struct Layer {
  std::string folder;
  std::string description;
  std::vector<std::string> allowed;
};

// A table cell: a "|" would end it early.
std::string cell(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '|') out += '\\';
    out += c;
  }
  return out;
}

std::vector<Layer> read_layers(const std::filesystem::path& file) {
  std::ifstream in(file);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  std::vector<Layer> layers;
  std::string comment;  // the comment lines met since the last blank or folder line
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) {
      comment.clear();
      continue;
    }
    if (line.starts_with('#')) {
      std::string_view text(line);
      text.remove_prefix(text.starts_with("# ") ? 2 : 1);
      if (!comment.empty()) comment += ' ';
      comment += text;
      continue;
    }
    const auto colon = line.find(':');
    if (colon == std::string::npos) throw std::runtime_error(file.string() + ": no ':' in " + line);
    Layer layer{line.substr(0, colon), std::move(comment), {}};
    comment.clear();
    if (layer.description.empty())
      throw std::runtime_error(file.string() + ": folder \"" + layer.folder +
                               "\" has no description (comment lines right above its line)");
    std::istringstream words(line.substr(colon + 1));
    for (std::string word; words >> word;) layer.allowed.push_back(word);
    layers.push_back(std::move(layer));
  }
  return layers;
}

std::string table(const std::vector<Layer>& layers, std::string_view prefix,
                  std::string_view (*name)(std::string_view)) {
  std::string out =
      "| folder (bottom to top) | what lives there | may include besides itself |\n|---|---|---|\n";
  for (const Layer& layer : layers) {
    out += "| `";
    out += prefix;
    out += name(layer.folder);
    out += "` | ";
    out += cell(layer.description);
    out += " | ";
    if (layer.allowed.empty()) out += "nothing";
    for (std::size_t i = 0; i < layer.allowed.size(); ++i) {
      if (i > 0) out += ", ";
      out += layer.allowed[i] == "*" ? std::string("every folder") : "`" + layer.allowed[i] + "`";
    }
    out += " |\n";
  }
  return out;
}

}  // namespace

std::string print_src_layers(const std::filesystem::path& source_root) {
  return table(read_layers(source_root / "src/layers.txt"), "src/",
               [](std::string_view folder) { return folder; });
}

std::string print_ui_layers(const std::filesystem::path& source_root) {
  // "." is the page's entry module.
  return table(read_layers(source_root / "ui/src/layers.txt"), "ui/src/",
               [](std::string_view folder) -> std::string_view {
                 return folder == "." ? "main.tsx" : folder;
               });
}

}  // namespace tessavon::doc_lists
