// Stand-in page until the interface is built: calls one command by name and
// shows its answer or its error.
const form = document.getElementById("call");
const answer = document.getElementById("answer");
form.addEventListener("submit", async (event) => {
  event.preventDefault();
  const command = document.getElementById("command").value;
  try {
    const value = await window.__TESSAVON__.invoke(command, {});
    answer.textContent = JSON.stringify(value, null, 2);
  } catch (error) {
    answer.textContent = "Lỗi: " + String(error);
  }
});
