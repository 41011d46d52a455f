#include "local/local_commands.hpp"

#include "platform/local_names.hpp"

namespace tessavon {

Status reveal_in_folder(Opener& opener, const std::string& path) {
  // The opener asks the file manager over D-Bus to show the item, else opens
  // the folder that holds it; it never opens or runs the item itself. Its
  // failures are Io errors already.
  TV_CHECK(refuse_non_utf8_stand_in(path));
  return opener.reveal(path);
}

}  // namespace tessavon
