// How a page of Drive's changes reads and writes as JSON, apart from the
// call that fetches it: the command line reads the engine's answer with it
// and links this file alone (it compiles outside the library's batches).
#include "files/drive_changes_command.hpp"

namespace tessavon {

const json::Record<DriveChangeList>& json_record(std::type_identity<DriveChangeList>) {
  static const auto record = json::Record<DriveChangeList>("DriveChangeList")
                                 .required("changes", &DriveChangeList::changes)
                                 .required("nextToken", &DriveChangeList::nextToken);
  return record;
}

}  // namespace tessavon
