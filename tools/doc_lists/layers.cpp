// The layout tables: each folder and what it may include besides itself,
// read from the layer files the layer checks enforce.
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "doc_lists.hpp"

namespace tessavon::doc_lists {

namespace {

struct Layer {
  std::string folder;
  std::vector<std::string> allowed;
};

std::vector<Layer> read_layers(const std::filesystem::path& file) {
  std::ifstream in(file);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  std::vector<Layer> layers;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line.starts_with('#')) continue;
    const auto colon = line.find(':');
    if (colon == std::string::npos) throw std::runtime_error(file.string() + ": no ':' in " + line);
    Layer layer{line.substr(0, colon), {}};
    std::istringstream words(line.substr(colon + 1));
    for (std::string word; words >> word;) layer.allowed.push_back(word);
    layers.push_back(std::move(layer));
  }
  return layers;
}

std::string table(const std::vector<Layer>& layers, std::string_view prefix,
                  std::string_view (*name)(std::string_view)) {
  std::string out = "| folder (bottom to top) | may include besides itself |\n|---|---|\n";
  for (const Layer& layer : layers) {
    out += "| `";
    out += prefix;
    out += name(layer.folder);
    out += "` | ";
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
