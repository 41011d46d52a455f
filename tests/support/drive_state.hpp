// The in-memory Drive of the test server. The Drive and OAuth routes keep
// their files, folders, permissions, upload sessions and tokens here, always
// under TestServer::with_drive.
#pragma once

namespace tessavon::testing {

struct DriveState {};

}  // namespace tessavon::testing
