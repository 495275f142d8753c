// The two import dialogs inside the layout shell, opened by buttons as a screen
// would, over the page's real store; the rest of the paths are the real routes,
// so "Open Recipe" lands on the recipes screen. `__sorbelTest.storedRecipes()`
// reads the stored recipes back.
import { useState } from "react";
import { createRoot } from "react-dom/client";
import { BrowserRouter, Route, Routes } from "react-router";
import "../ui/app/styles.css";
import { appStore } from "../ui/app/store.ts";
import { AppLayout } from "../ui/app/app-layout.tsx";
import { AppRoutes } from "../ui/app/routes.tsx";
import { QuenliProvider } from "../store/client/index.ts";
import { Button } from "../ui/foundation/button.tsx";
import { Toaster } from "../ui/foundation/toast.tsx";
import { TooltipProvider } from "../ui/foundation/tooltip.tsx";
import { ImportFileDialog } from "../ui/import/import-file-dialog.tsx";
import { ImportUrlDialog } from "../ui/import/import-url-dialog.tsx";
import { installSeedRecipes } from "./seed-recipes.ts";

installSeedRecipes(appStore);

function DialogsScreen() {
  const [file, setFile] = useState(false);
  const [url, setUrl] = useState(false);
  return (
    <>
      <AppLayout>
        <section data-screen="Dialogs" className="flex flex-col gap-4 p-8">
        <h1 className="text-3xl">Recipes</h1>
        <div className="flex gap-2">
          <Button onClick={() => setFile(true)}>Import File</Button>
          <Button onClick={() => setUrl(true)}>Import from Web</Button>
        </div>
        </section>
      </AppLayout>
      {/* Outside the shell, which mounts its screen anew when the width crosses its breakpoint. */}
      <ImportFileDialog open={file} onOpenChange={setFile} />
      <ImportUrlDialog open={url} onOpenChange={setUrl} />
    </>
  );
}

createRoot(document.getElementById("root")!).render(
  <QuenliProvider value={appStore}>
    <TooltipProvider delayDuration={0}>
      <BrowserRouter>
        <Routes>
          <Route path="/test-pages/import-dialogs.html" element={<DialogsScreen />} />
          <Route path="*" element={<AppRoutes />} />
        </Routes>
      </BrowserRouter>
      <Toaster />
    </TooltipProvider>
  </QuenliProvider>,
);
