/*
 * Creates a uniquely named directory under the system temporary path with mkdtemp, throwing if
 * that fails, and deletes it recursively on destruction, ignoring errors.
 */
#include "support/temp_dir.hpp"

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace tessavon::testing {

TempDir::TempDir() {
  std::string templ = (std::filesystem::temp_directory_path() / "tessavon-test-XXXXXX").string();
  if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
  path_ = templ;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace tessavon::testing
