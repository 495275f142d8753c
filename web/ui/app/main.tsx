import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./styles.css";
import { loadWebFonts } from "./fonts.ts";
import { startRecipeIndexing } from "./recipe-index.ts";
import { UpdateBanner } from "../settings/update/index.ts";
import "./test-hooks.ts";

loadWebFonts();
void startRecipeIndexing();

function App() {
  return (
    <main>
      <h1>Sorbel</h1>
    </main>
  );
}

const root = document.getElementById("root");
if (!root) throw new Error("missing #root element");
createRoot(root).render(
  <StrictMode>
    <App />
    <UpdateBanner />
  </StrictMode>,
);
