// What the window shows while the first screen waits for its data.
const PAPER = "#F2EEE5";
const TERRACOTTA = "#AF684B";

// Below the update banner (50), the notices and the title-bar band, which all show while it is up.
export function SplashScreen() {
  return (
    <div data-slot="splash-screen" role="status" aria-label="Loading" className="fixed inset-0 z-40 flex items-center justify-center" style={{ background: PAPER }}>
      <svg width="96" height="96" viewBox="0 0 128 128" aria-hidden>
        <rect width="128" height="128" rx="28" fill={PAPER} />
        <text x="64" y="68" textAnchor="middle" dominantBaseline="middle" fontFamily="Georgia, serif" fontSize="92" fontWeight="700" fill={TERRACOTTA}>
          S
        </text>
      </svg>
    </div>
  );
}
