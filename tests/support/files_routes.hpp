// The routes of the test Drive that change or remove items, and its
// thumbnail host:
//   PATCH  /drive/v3/files/{id}                    files.update: JSON "name" and "trashed";
//                                                  addParents / removeParents (comma lists)
//   DELETE /drive/v3/files/{id}                    files.delete, with a folder's contents
//   DELETE /drive/v3/files/trash                   files.emptyTrash
//   DELETE /drive/v3/files/{id}/permissions/{pid}  permissions.delete
//   GET    /drive-storage/{key}=s{N}               a thumbnail of N pixels
// Items of shared drives are seen only with supportsAllDrives=true, as on
// the metadata routes. Deletions answer 204 without a body.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tessavon::testing {

class TestServer;

void install_files_routes(TestServer& server);

// A thumbnail link on the server's thumbnail host, as Drive gives them (with
// a "=s220" size); the host answers "image/png" bytes that name the key and
// the size asked for (thumbnail_bytes).
std::string thumbnail_link(const TestServer& server, std::string_view key,
                           std::uint32_t pixels = 220);
std::string thumbnail_bytes(std::string_view key, std::uint32_t pixels);

}  // namespace tessavon::testing
