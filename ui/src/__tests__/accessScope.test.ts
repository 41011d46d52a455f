import { describe, expect, it } from "vitest";
import { commandGate, isReadCommand, READ_ONLY_TEXT } from "../ipc/accessScope";
import { READ_SCOPE_COMMANDS } from "../ipc/backendNames.generated";

describe("what a read-only token may press", () => {
  it("takes the reading commands from the command table's own list", () => {
    for (const cmd of READ_SCOPE_COMMANDS) expect(isReadCommand(cmd)).toBe(true);
    for (const cmd of ["pause_transfer", "update_settings", "sign_out", "start_oauth_login"])
      expect(isReadCommand(cmd)).toBe(false);
  });

  it.each([
    // read-only, command, the control's own title and state → what it shows
    [true, "pause_transfer", "Tạm dừng", false, { disabled: true, title: READ_ONLY_TEXT }],
    [true, "update_settings", undefined, false, { disabled: true, title: READ_ONLY_TEXT }],
    [true, "list_transfers", "Làm mới", false, { disabled: false, title: "Làm mới" }],
    [true, "list_transfers", "Làm mới", true, { disabled: true, title: "Làm mới" }],
    [false, "pause_transfer", "Tạm dừng", false, { disabled: false, title: "Tạm dừng" }],
    [false, "pause_transfer", "Tạm dừng", true, { disabled: true, title: "Tạm dừng" }],
  ])("read-only %s, %s", (readOnly, cmd, title, disabled, shown) => {
    expect(commandGate(readOnly, cmd, title, disabled)).toEqual(shown);
  });
});
