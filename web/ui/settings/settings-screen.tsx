// The settings screen: pairing, the relay, preferences, categories, import,
// image repair and starting fresh, in that order.
import { CategoriesCard } from "./categories-card.tsx";
import { DangerZoneCard, ImageRepairCard, ImportCard, PreferencesCard, RelayCard } from "./settings-cards.tsx";
import { SyncDevicesCard } from "./sync-devices-card.tsx";
import { SyncStatusCard } from "./sync-status-view.tsx";

export function SettingsScreen() {
  return (
    <div data-screen="Settings" className="mx-auto flex max-w-2xl flex-col gap-6 px-4 pt-[calc(0.75rem+var(--safe-top))] pb-4">
        <header className="flex flex-col gap-1">
          <h1 className="font-serif text-2xl font-bold">Settings</h1>
          <p className="text-muted-foreground">Manage your sync settings and data</p>
        </header>
        <SyncDevicesCard />
        <SyncStatusCard />
        <RelayCard />
        <PreferencesCard />
        <CategoriesCard />
        <ImportCard />
        <ImageRepairCard />
        <DangerZoneCard />
    </div>
  );
}
