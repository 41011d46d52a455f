import { beforeEach, describe, expect, it, vi } from "vitest";

type Sent = { cmd: string; args: Record<string, unknown> };

describe("command layer", () => {
  let sent: Sent[];
  let answer: (m: Sent) => unknown;

  beforeEach(() => {
    vi.resetModules();
    sent = [];
    answer = () => JSON.stringify({ ok: null });
    const win = {
      webkit: {
        messageHandlers: {
          ipc: {
            postMessage: (m: Sent) => {
              sent.push(m);
              return Promise.resolve(answer(m));
            },
          },
        },
      },
    };
    vi.stubGlobal("window", win);
  });

  it("sends every command with exactly its argument keys", async () => {
    const { commandApi } = await import("../api/commandApi");
    const file = { id: "f1", thumbnailLink: null, mimeType: "image/png", size: 3 };
    const calls: [() => Promise<unknown>, string, Record<string, unknown>][] = [
      [() => commandApi.getAuthStatus(), "get_auth_status", {}],
      [
        () => commandApi.saveOAuthConfig("id", "secret"),
        "save_oauth_config",
        { clientId: "id", clientSecret: "secret" },
      ],
      [() => commandApi.importOAuthJson("{}"), "import_oauth_json", { jsonContent: "{}" }],
      [() => commandApi.resetOAuthConfig(), "reset_oauth_config", {}],
      [() => commandApi.startOAuthLogin(), "start_oauth_login", {}],
      [() => commandApi.cancelSignIn(), "cancel_sign_in", {}],
      [() => commandApi.signOut(), "sign_out", {}],
      [() => commandApi.switchGoogleAccount("a@x"), "switch_google_account", { email: "a@x" }],
      [() => commandApi.removeGoogleAccount("a@x"), "remove_google_account", { email: "a@x" }],
      [
        () => commandApi.removeGoogleAccount("a@x", true),
        "remove_google_account",
        { email: "a@x", cancelTasks: true },
      ],
      [
        () => commandApi.listDriveFiles("root"),
        "list_drive_files",
        { folderId: "root", searchQuery: null, listingId: null },
      ],
      [
        () => commandApi.listDriveFiles("f1", null, "an:f1"),
        "list_drive_files",
        { folderId: "f1", searchQuery: null, listingId: "an:f1" },
      ],
      [
        () => commandApi.createDriveFolder("n", "p"),
        "create_drive_folder",
        { name: "n", parentId: "p" },
      ],
      [
        () => commandApi.enqueueUploads(["/a"]),
        "enqueue_uploads",
        { paths: ["/a"], driveParentId: "root" },
      ],
      [() => commandApi.enqueueDownloads([]), "enqueue_downloads", { items: [], targetDir: null }],
      [
        () => commandApi.enqueueDownloadFromLinks("x"),
        "enqueue_download_from_links",
        { rawInput: "x", targetDir: null },
      ],
      [() => commandApi.listTransfers(), "list_transfers", { cursor: null, limit: 5000 }],
      [() => commandApi.getTransferStats(), "get_transfer_stats", {}],
      [() => commandApi.pauseTransfer("t"), "pause_transfer", { taskId: "t" }],
      [() => commandApi.resumeTransfer("t"), "resume_transfer", { taskId: "t" }],
      [() => commandApi.cancelTransfer("t"), "cancel_transfer", { taskId: "t" }],
      [() => commandApi.removeTransfer("t"), "remove_transfer", { taskId: "t" }],
      [() => commandApi.pauseAll(), "pause_all", {}],
      [() => commandApi.resumeAll(), "resume_all", {}],
      [() => commandApi.retryFailed(), "retry_failed", {}],
      [() => commandApi.cancelAll(), "cancel_all", {}],
      [() => commandApi.clearFinished(), "clear_finished", {}],
      [() => commandApi.getDriveLimits(), "get_drive_limits", {}],
      [() => commandApi.getSettings(), "get_settings", {}],
      [() => commandApi.updateSettings({} as never), "update_settings", { settings: {} }],
      [() => commandApi.revealInFolder("/a"), "reveal_in_folder", { path: "/a" }],
      [
        () => commandApi.getDriveThumbnail(file),
        "get_drive_thumbnail",
        {
          fileId: "f1",
          thumbnailLink: null,
          mimeType: "image/png",
          size: 3,
          modifiedTime: null,
          md5Checksum: null,
        },
      ],
      [
        () => commandApi.getDriveImagePreview(file),
        "get_drive_image_preview",
        { fileId: "f1", thumbnailLink: null, mimeType: "image/png", size: 3 },
      ],
      [
        () => commandApi.deleteDriveFiles(["a"]),
        "delete_drive_files",
        { fileIds: ["a"], permanent: false },
      ],
      [
        () => commandApi.removeSharedDriveFiles(["a"]),
        "remove_shared_drive_files",
        { fileIds: ["a"], userEmail: null },
      ],
      [
        () => commandApi.createDriveShareLinks(["a"]),
        "create_drive_share_links",
        { fileIds: ["a"], role: "reader" },
      ],
      [
        () => commandApi.revokeDriveShareLinks(["a"]),
        "revoke_drive_share_links",
        { fileIds: ["a"] },
      ],
      [
        () => commandApi.renameDriveFile("a", "b"),
        "rename_drive_file",
        { fileId: "a", newName: "b" },
      ],
      [
        () => commandApi.moveDriveFiles(["a"], "p"),
        "move_drive_files",
        { fileIds: ["a"], targetParentId: "p" },
      ],
      [() => commandApi.restoreDriveFiles(["a"]), "restore_drive_files", { fileIds: ["a"] }],
      [() => commandApi.emptyDriveTrash(), "empty_drive_trash", {}],
      [
        () => commandApi.syncLocalFolderToDrive("/d"),
        "sync_local_folder_to_drive",
        { localDir: "/d", driveParentId: "root" },
      ],
      [
        () => commandApi.listLocalFiles(),
        "list_local_files",
        { path: null, showHidden: false, cursor: null, limit: 5000 },
      ],
      [
        () => commandApi.createLocalFolder("/p", "n"),
        "create_local_folder",
        { parentPath: "/p", name: "n" },
      ],
      [
        () => commandApi.getLocalImagePreview("/i.png"),
        "get_local_image_preview",
        { path: "/i.png" },
      ],
      [
        () =>
          commandApi.compressAndEnqueueUpload({
            paths: ["/a"],
            archiveName: "a.zip",
            compressionLevel: "balanced",
            keepLocalCopy: false,
          }),
        "compress_and_enqueue_upload",
        {
          paths: ["/a"],
          archiveName: "a.zip",
          compressionLevel: "balanced",
          keepLocalCopy: false,
          localDir: null,
          driveParentId: "root",
        },
      ],
      [() => commandApi.cancelZipJob("j"), "cancel_zip_job", { jobId: "j" }],
    ];
    for (const [call, cmd, args] of calls) {
      sent = [];
      answer = () =>
        JSON.stringify({
          ok:
            cmd.includes("delete") || cmd.includes("remove_shared")
              ? { deletedIds: [], failed: [] }
              : "x",
        });
      await call();
      expect(sent).toEqual([{ cmd, args }]);
    }
    // All 45 commands.
    expect(new Set(calls.map((c) => c[1])).size).toBe(45);
  });

  it("walks the queue and a local folder page by page", async () => {
    const { commandApi } = await import("../api/commandApi");
    // Three pages of the queue; each page names the cursor of the next.
    const pages: Record<string, { tasks: { id: string }[]; nextCursor: string | null }> = {
      first: { tasks: [{ id: "c" }, { id: "b" }], nextCursor: "2:b" },
      "2:b": { tasks: [{ id: "a" }], nextCursor: "1:a" },
      "1:a": { tasks: [], nextCursor: null },
    };
    answer = (m) =>
      JSON.stringify({ ok: { ...pages[String(m.args.cursor ?? "first")], total: 3 } });
    const tasks = await commandApi.listTransfers();
    expect(tasks.map((t) => t.id)).toEqual(["c", "b", "a"]);
    expect(sent.map((m) => m.args.cursor)).toEqual([null, "2:b", "1:a"]);

    // A folder: its fields from the first page, the entries of every page.
    sent = [];
    answer = (m) =>
      JSON.stringify({
        ok: {
          currentPath: "/w",
          parentPath: "/",
          homePath: "/h",
          roots: [],
          entries: [{ name: m.args.cursor === null ? "one" : "two" }],
          nextCursor: m.args.cursor === null ? "f:b25l" : null,
          total: 2,
        },
      });
    const listing = await commandApi.listLocalFiles("/w", true);
    expect(listing.entries.map((e) => e.name)).toEqual(["one", "two"]);
    expect(listing.currentPath).toBe("/w");
    expect(listing.nextCursor).toBeNull();
    expect(sent.map((m) => m.args)).toEqual([
      { path: "/w", showHidden: true, cursor: null, limit: 5000 },
      { path: "/w", showHidden: true, cursor: "f:b25l", limit: 5000 },
    ]);

    // A page that hands back the cursor it was asked with fails instead of
    // asking for ever; an error of any page is the listing's error.
    answer = () => JSON.stringify({ ok: { tasks: [], nextCursor: "same", total: 0 } });
    await expect(commandApi.listTransfers()).rejects.toThrow("did not advance");
    answer = (m) =>
      m.args.cursor === null
        ? JSON.stringify({ ok: { tasks: [{ id: "x" }], nextCursor: "9:x", total: 2 } })
        : JSON.stringify({ err: "Dữ liệu đầu vào không hợp lệ: Con trỏ trang không hợp lệ." });
    await expect(commandApi.listTransfers()).rejects.toBe(
      "Dữ liệu đầu vào không hợp lệ: Con trỏ trang không hợp lệ.",
    );
  });

  it("rejects with the error value unchanged, also for an unknown command", async () => {
    const { commandApi } = await import("../api/commandApi");
    answer = () => JSON.stringify({ err: "Command list_drive_files not found" });
    await expect(commandApi.listDriveFiles("root")).rejects.toBe(
      "Command list_drive_files not found",
    );
    answer = () => ({ err: { code: 7 } });
    await expect(commandApi.getSettings()).rejects.toEqual({ code: 7 });
  });

  it("drops deleted ids from both Drive caches, keeps failed ones", async () => {
    const { commandApi, driveThumbnailCache, drivePreviewCache } =
      await import("../api/commandApi");
    answer = (m) => JSON.stringify({ ok: `data:image/png;base64,${String(m.args.fileId)}` });
    for (const id of ["a", "b"]) {
      const f = { id, thumbnailLink: null, mimeType: "image/png", size: 1 };
      await commandApi.getDriveThumbnail(f);
      await commandApi.getDriveImagePreview(f);
    }
    answer = () => JSON.stringify({ ok: { deletedIds: ["a"], failed: ["b: Lỗi"] } });
    await commandApi.deleteDriveFiles(["a", "b"], true);
    expect(driveThumbnailCache.get("a")).toBeUndefined();
    expect(drivePreviewCache.get("a")).toBeUndefined();
    expect(driveThumbnailCache.get("b")).toBeDefined();
    expect(drivePreviewCache.get("b")).toBeDefined();
  });

  it("asks for a new tile once the file's version changes", async () => {
    const { commandApi } = await import("../api/commandApi");
    let calls = 0;
    answer = (m) => {
      calls += 1;
      return JSON.stringify({ ok: `data:image/png;base64,${String(m.args.modifiedTime)}` });
    };
    const f = {
      id: "v",
      thumbnailLink: null,
      mimeType: "image/png",
      size: 1,
      modifiedTime: "t1",
      md5Checksum: null,
    };
    expect(await commandApi.getDriveThumbnail(f)).toContain("t1");
    expect(await commandApi.getDriveThumbnail(f)).toContain("t1");
    expect(calls).toBe(1);
    expect(await commandApi.getDriveThumbnail({ ...f, modifiedTime: "t2" })).toContain("t2");
    expect(calls).toBe(2);
  });
});

describe("reply decoding", () => {
  it("reads text and object envelopes", async () => {
    const { decodeReply } = await import("../ipc/bridge");
    expect(decodeReply('{"ok":{"b":1,"a":2}}')).toEqual({ b: 1, a: 2 });
    expect(decodeReply({ ok: null })).toBeNull();
    expect(() => decodeReply('{"err":"Lỗi"}')).toThrow();
    try {
      decodeReply('{"err":"Lỗi"}');
    } catch (e) {
      expect(e).toBe("Lỗi");
    }
  });
});
