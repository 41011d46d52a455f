// Stand-in page until the interface is built: calls one command by name and
// shows its answer or its error, through the window's message handler.
const invoke = (cmd, args = {}) =>
  window.webkit.messageHandlers.ipc.postMessage({ cmd, args }).then((text) => {
    const answer = JSON.parse(text);
    if ("ok" in answer) return answer.ok;
    throw answer.err;
  });
const form = document.getElementById("call");
const answer = document.getElementById("answer");
form.addEventListener("submit", async (event) => {
  event.preventDefault();
  const command = document.getElementById("command").value;
  try {
    const value = await invoke(command, {});
    answer.textContent = JSON.stringify(value, null, 2);
  } catch (error) {
    answer.textContent = "Lỗi: " + String(error);
  }
});
