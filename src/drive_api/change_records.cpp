// How Drive's changes read and write as JSON in this program's own answers,
// apart from the calls that fetch them: the command line reads the engine's
// answer with these records and links this file alone (it compiles outside
// the library's batches).
#include "drive_api/changes.hpp"
#include "drive_api/drive_file.hpp"

namespace tessavon {

const json::Record<ChangedFile>& json_record(std::type_identity<ChangedFile>) {
  using json::WhenAbsent;
  static const auto record =
      json::Record<ChangedFile>("ChangedFile")
          .required("id", &ChangedFile::id)
          .required("name", &ChangedFile::name)
          .required("mimeType", &ChangedFile::mimeType)
          .optional("size", &ChangedFile::size, WhenAbsent::Omit)
          .optional("md5Checksum", &ChangedFile::md5Checksum, WhenAbsent::Omit)
          .optional("modifiedTime", &ChangedFile::modifiedTime, WhenAbsent::Omit)
          .optional("version", &ChangedFile::version, WhenAbsent::Omit)
          .required("parents", &ChangedFile::parents)
          .required("trashed", &ChangedFile::trashed)
          .optional("driveId", &ChangedFile::driveId, WhenAbsent::Omit);
  return record;
}

const json::Record<DriveChangeEntry>& json_record(std::type_identity<DriveChangeEntry>) {
  using json::WhenAbsent;
  static const auto record = json::Record<DriveChangeEntry>("DriveChangeEntry")
                                 .required("fileId", &DriveChangeEntry::fileId)
                                 .required("removed", &DriveChangeEntry::removed)
                                 .optional("time", &DriveChangeEntry::time, WhenAbsent::Omit)
                                 .optional("file", &DriveChangeEntry::file, WhenAbsent::Omit)
                                 .optional("listed", &DriveChangeEntry::listed, WhenAbsent::Omit);
  return record;
}

}  // namespace tessavon
