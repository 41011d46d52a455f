import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { AppShell } from "./shell/AppShell";
import { ErrorBoundary } from "./shell/ErrorBoundary";
import { preloadOpenScreen } from "./shell/laterScreens";
import "./styles/tokens.css";
import "./styles/app.css";
import "./styles/controls.css";

const root = document.getElementById("root");
if (root) {
  const render = () =>
    createRoot(root).render(
      <StrictMode>
        <ErrorBoundary>
          <AppShell />
        </ErrorBoundary>
      </StrictMode>,
    );
  // The first render builds the open screen: its chunk is in hand first.
  // Should it fail to come, the page renders anyway and the failure reaches
  // the error boundary when the screen mounts. The queue's code is here
  // already: its render is asked for at once, not a task later.
  const openScreen = preloadOpenScreen();
  if (openScreen) void openScreen.then(render, render);
  else render();
}
