/*
 * Thin wrappers that forward each queue or settings command to the engine and shape its outcome as
 * JSON text. Commands that only succeed or fail pass through null_or_error; the list and settings
 * commands return the engine's JSON.
 */
#include "commands/transfer_commands.hpp"

namespace tessavon::commands {

namespace {
// A successful Status becomes the literal JSON "null"; a failure carries its error through
// unchanged.
Result<std::string> null_or_error(Status status) {
  if (!status) return fail(std::move(status).error());
  return std::string("null");
}
}  // namespace

Result<std::string> list_transfers(TransferEngine& engine) {
  return engine.list_transfers_json();
}

Result<std::string> pause_transfer(TransferEngine& engine, const std::string& task_id) {
  return null_or_error(engine.pause_transfer(task_id));
}

Result<std::string> resume_transfer(TransferEngine& engine, const std::string& task_id) {
  return null_or_error(engine.resume_transfer(task_id));
}

Result<std::string> cancel_transfer(TransferEngine& engine, const std::string& task_id) {
  return null_or_error(engine.cancel_transfer(task_id));
}

Result<std::string> remove_transfer(TransferEngine& engine, const std::string& task_id) {
  return null_or_error(engine.remove_transfer(task_id));
}

Result<std::string> pause_all(TransferEngine& engine) {
  return null_or_error(engine.pause_all_tasks());
}

// resume_all and retry_failed both requeue by status, Paused here and Failed below.
Result<std::string> resume_all(TransferEngine& engine) {
  return null_or_error(engine.requeue_tasks(TransferStatus::Paused));
}

Result<std::string> retry_failed(TransferEngine& engine) {
  return null_or_error(engine.requeue_tasks(TransferStatus::Failed));
}

Result<std::string> cancel_all(TransferEngine& engine) {
  return null_or_error(engine.cancel_all());
}

Result<std::string> clear_finished(TransferEngine& engine) {
  return null_or_error(engine.clear_finished());
}

Result<std::string> get_settings(TransferEngine& engine) {
  return settings_json(engine.get_settings());
}

// Answers what the engine applied rather than the argument, so any normalised value shows in the
// reply; a refused update returns only its error.
Result<std::string> update_settings(TransferEngine& engine, const AppSettings& settings) {
  auto applied = TV_TRY(engine.update_settings(settings));
  return settings_json(applied);
}

}  // namespace tessavon::commands
