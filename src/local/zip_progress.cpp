#include "local/zip_progress.hpp"

#include "base/json_write.hpp"

namespace tessavon {

std::string zip_progress_json(const ZipProgress& p) {
  JsonWriter out;
  out.begin_object();
  out.field("jobId", p.jobId);
  out.field("archiveName", p.archiveName);
  out.field("status", p.status);
  out.field("processedBytes", p.processedBytes);
  out.field("totalBytes", p.totalBytes);
  out.field("currentFile", p.currentFile);
  out.field("filesDone", p.filesDone);
  out.field("totalFiles", p.totalFiles);
  out.field("error", p.error);
  out.field("keepLocalCopy", p.keepLocalCopy);
  out.field("localDir", p.localDir);
  out.key("skippedFiles");
  out.begin_array();
  for (const auto& name : p.skippedFiles) out.value(name);
  out.end_array();
  out.end_object();
  return out.take();
}

void emit_zip_progress(EventSink& events, const ZipProgress& progress) {
  events.emit(kZipProgressEvent, zip_progress_json(progress));
}

}  // namespace tessavon
