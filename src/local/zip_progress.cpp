/*
 * Describes ZipProgress to the JSON record writer and sends it as the "zip:progress" event.
 * emit_zip_progress serialises through zip_progress_json, which relies on the record answered by
 * json_record.
 */
#include "local/zip_progress.hpp"

namespace tessavon {

const json::Record<ZipProgress>& json_record(std::type_identity<ZipProgress>) {
  // Built once, on the first call. Only currentFile, error and localDir, the std::optional
  // members, are registered as optional; every other key is required.
  static const auto record = json::Record<ZipProgress>("ZipProgress")
                                 .required("jobId", &ZipProgress::jobId)
                                 .required("archiveName", &ZipProgress::archiveName)
                                 .required("status", &ZipProgress::status)
                                 .required("processedBytes", &ZipProgress::processedBytes)
                                 .required("totalBytes", &ZipProgress::totalBytes)
                                 .optional("currentFile", &ZipProgress::currentFile)
                                 .required("filesDone", &ZipProgress::filesDone)
                                 .required("totalFiles", &ZipProgress::totalFiles)
                                 .optional("error", &ZipProgress::error)
                                 .required("keepLocalCopy", &ZipProgress::keepLocalCopy)
                                 .optional("localDir", &ZipProgress::localDir)
                                 .required("skippedFiles", &ZipProgress::skippedFiles);
  return record;
}

std::string zip_progress_json(const ZipProgress& progress) {
  return json::write_json(progress);
}

void emit_zip_progress(EventSink& events, const ZipProgress& progress) {
  // The event carries the JSON text of the whole record, so every event repeats the job's id, name
  // and full skipped list.
  events.emit(kZipProgressEvent, zip_progress_json(progress));
}

}  // namespace tessavon
