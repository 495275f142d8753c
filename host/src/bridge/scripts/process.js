// Ending or restarting the host process; a successful restart never answers.
(() => {
  const host = window.__SORBEL__;
  if (!host) return;
  host.process = {
    exit: (code = 0) => host.invoke("process", "exit", { code }),
    relaunch: () => host.invoke("process", "restart"),
  };
})();
