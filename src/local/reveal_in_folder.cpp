#include "local/local_commands.hpp"

namespace tessavon {

Status reveal_in_folder(Opener& opener, const std::string& path) {
  // The opener asks the file manager over D-Bus to show the item, else opens
  // the folder that holds it; it never opens or runs the item itself. Its
  // failures are Io errors already.
  return opener.reveal(path);
}

}  // namespace tessavon
