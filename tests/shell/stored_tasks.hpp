// A queue left by an earlier run, written straight into a data folder's
// database before a window or engine opens it.
#pragma once

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "store/db.hpp"
#include "store/transfer_rows.hpp"

namespace tessavon::testing {

// A paused upload of `files_dir/ID.bin` into the Drive root.
inline void store_paused_upload(const std::filesystem::path& data_dir,
                                const std::filesystem::path& files_dir, const std::string& id) {
  auto db = open_db(data_dir);
  ASSERT_TRUE(db);
  TransferTask t;
  t.id = id;
  t.status = TransferStatus::Paused;
  t.fileName = id + ".bin";
  t.localPath = (files_dir / (id + ".bin")).string();
  t.driveParentId = "root";
  t.protocol = "H2";
  t.createdAt = 1;
  t.updatedAt = 1;
  ASSERT_TRUE(upsert_transfer(*db, t));
}

}  // namespace tessavon::testing
