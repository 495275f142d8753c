// The settings screen's sections after pairing: relay, preferences, import,
// image repair and starting fresh. Each reads its settings once, when created.
import { useState, type ReactNode } from "react";
import { CloudUpload, Trash2 } from "lucide-react";
import { useQuenli } from "../../store/client/index.ts";
import { ImportFileDialog } from "../import/import-file-dialog.tsx";
import { readRelaySettings, relayUrlProblem, saveRelaySettings } from "../../model/relay-settings.ts";
import type { AppSchema } from "../../model/schema.ts";
import { Button, buttonVariants } from "../foundation/button.tsx";
import { Card, CardContent } from "../foundation/card.tsx";
import { SectionHeader } from "./section-header.tsx";
import { Checkbox } from "../foundation/checkbox.tsx";
import { Input } from "../foundation/input.tsx";
import { Label } from "../foundation/label.tsx";
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from "../foundation/select.tsx";
import { toast } from "../foundation/toast.tsx";
import { recompressLargeImages } from "../recipes/images/recompress.ts";
import { ConfirmDialog } from "../foundation/confirm-dialog.tsx";
import { REPAIR_FAILED_MESSAGE, SCANNING_TEXT, compressingText, repairNotice } from "./image-repair.ts";
import {
  MEASUREMENT_SYSTEMS,
  getMeasurementSystem,
  readPreferenceFlag,
  setMeasurementSystem,
  writePreferenceFlag,
  type MeasurementSystem,
  type PreferenceFlag,
} from "./preferences.ts";

/** Build setting: the product's own relay, shown as the example address. */
export const PRODUCT_RELAY_URL: string = import.meta.env.VITE_PRODUCT_RELAY_URL ?? "";
export const RELAY_RELOAD_DELAY_MS = 500;
export const RELAY_SAVED_MESSAGE = "Relay settings saved. Reloading...";
export const RELAY_SAVE_FAILED_MESSAGE = "Failed to save relay settings.";

const pageStorage = () => window.localStorage;

export type RelayCardProps = { readonly reload?: () => void };

export function RelayCard({ reload = () => window.location.reload() }: RelayCardProps) {
  const [initial] = useState(() => readRelaySettings(pageStorage));
  const [url, setUrl] = useState(initial.url);
  const [token, setToken] = useState(initial.token);
  // Said once Save was pressed, and kept up to date while the address is put right.
  const [checked, setChecked] = useState(false);
  const problem = checked ? relayUrlProblem(url) : null;
  const save = () => {
    setChecked(true);
    if (relayUrlProblem(url) !== null) {
      document.getElementById("relay-url")?.focus();
      return;
    }
    if (!saveRelaySettings(pageStorage, { url, token })) {
      toast.error(RELAY_SAVE_FAILED_MESSAGE);
      return;
    }
    toast.success(RELAY_SAVED_MESSAGE);
    setTimeout(reload, RELAY_RELOAD_DELAY_MS);
  };
  return (
    <Card data-slot="relay-card">
      <SectionHeader title="Relay Server" titleClassName="text-base" description="Configure which sync relay to connect to. Leave blank to use the default." />
      <CardContent className="flex flex-col gap-4">
        <div className="flex flex-col gap-2">
          <Label htmlFor="relay-url">Relay URL</Label>
          <Input
            id="relay-url"
            className="font-mono text-sm"
            placeholder={PRODUCT_RELAY_URL}
            value={url}
            aria-invalid={problem !== null || undefined}
            aria-describedby={problem === null ? undefined : "relay-url-problem"}
            onChange={(e) => setUrl(e.target.value)}
          />
          {problem !== null && (
            <p id="relay-url-problem" role="alert" className="text-xs text-destructive">
              {problem}
            </p>
          )}
        </div>
        <div className="flex flex-col gap-2">
          <Label htmlFor="relay-token">Token</Label>
          <Input
            id="relay-token"
            type="password"
            autoComplete="off"
            className="font-mono text-sm"
            placeholder="Optional auth token"
            value={token}
            onChange={(e) => setToken(e.target.value)}
          />
        </div>
        <Button variant="outline" className="w-full" onClick={save}>
          Save & Reconnect
        </Button>
      </CardContent>
    </Card>
  );
}

function PreferenceRow({ label, help, htmlFor, children }: { readonly label: string; readonly help: string; readonly htmlFor?: string; readonly children: ReactNode }) {
  return (
    <div className="flex items-center justify-between gap-4">
      <div className="flex min-w-0 flex-col gap-1">
        <Label htmlFor={htmlFor}>{label}</Label>
        <p className="text-sm text-muted-foreground">{help}</p>
      </div>
      {children}
    </div>
  );
}

const FLAG_ROWS: readonly { readonly flag: PreferenceFlag; readonly label: string; readonly help: string }[] = [
  {
    flag: "inline-units",
    label: "Inline Ingredient Quantities",
    help: "Show quantities from the ingredient list on highlighted ingredients in cooking mode steps",
  },
  { flag: "import-ratings", label: "Import Ratings", help: "Include ratings when importing recipes from the web or Paprika" },
  {
    flag: "trim-recipe-name",
    label: 'Trim "Recipe" from Names',
    help: 'Automatically remove "Recipe" from the beginning or end of imported recipe names',
  },
];

function FlagCheckbox({ flag }: { readonly flag: PreferenceFlag }) {
  const [on, setOn] = useState(() => readPreferenceFlag(flag));
  return (
    <Checkbox
      id={flag}
      checked={on}
      onCheckedChange={(state) => {
        const next = state === true;
        // What could not be stored is not shown as chosen.
        if (writePreferenceFlag(flag, next)) setOn(next);
      }}
    />
  );
}

export function PreferencesCard() {
  const [system, setSystem] = useState<MeasurementSystem>(() => getMeasurementSystem());
  const choose = (value: string) => {
    const chosen = MEASUREMENT_SYSTEMS.find((option) => option.value === value)?.value;
    if (chosen === undefined || !setMeasurementSystem(chosen)) return;
    setSystem(chosen);
    toast.success(`Units set to ${chosen}`);
  };
  return (
    <Card data-slot="preferences-card">
      <SectionHeader title="Preferences" description="Customize how recipes are displayed" />
      <CardContent className="flex flex-col gap-6">
        <PreferenceRow label="Measurement Units" help="Convert ingredient quantities when viewing recipes">
          <Select value={system} onValueChange={choose}>
            <SelectTrigger aria-label="Measurement Units" className="w-[9rem] shrink-0">
              <SelectValue />
            </SelectTrigger>
            <SelectContent>
              {MEASUREMENT_SYSTEMS.map((option) => (
                <SelectItem key={option.value} value={option.value}>
                  {option.label}
                </SelectItem>
              ))}
            </SelectContent>
          </Select>
        </PreferenceRow>
        {FLAG_ROWS.map((row) => (
          <PreferenceRow key={row.flag} label={row.label} help={row.help} htmlFor={row.flag}>
            <FlagCheckbox flag={row.flag} />
          </PreferenceRow>
        ))}
      </CardContent>
    </Card>
  );
}

export function ImportCard() {
  const [open, setOpen] = useState(false);
  return (
    <Card data-slot="import-card">
      <SectionHeader title="Import Recipes" icon={<CloudUpload />} description="Import recipes from other apps or websites" />
      <CardContent>
        <Button variant="outline" className="w-full" onClick={() => setOpen(true)}>
          <CloudUpload />
          Import Recipes
        </Button>
      </CardContent>
      <ImportFileDialog open={open} onOpenChange={setOpen} />
    </Card>
  );
}

export function ImageRepairCard() {
  const store = useQuenli<AppSchema>();
  const [progress, setProgress] = useState<string | null>(null);
  const run = async () => {
    setProgress(SCANNING_TEXT);
    try {
      const result = await recompressLargeImages((done, total) => setProgress(compressingText(done, total)), { store });
      const notice = repairNotice(result);
      toast[notice.kind](notice.text);
    } catch {
      toast.error(REPAIR_FAILED_MESSAGE);
    } finally {
      setProgress(null);
    }
  };
  return (
    <Card data-slot="image-repair-card">
      <SectionHeader title="Fix Image Sync" titleClassName="text-base" description={"Recompress oversized images so they sync between devices. Images over ~4MB can exceed the relay's message limit and fail to sync."} />
      <CardContent>
        <Button variant="outline" className="w-full" disabled={progress !== null} onClick={() => void run()}>
          {progress ?? "Optimize Images for Sync"}
        </Button>
      </CardContent>
    </Card>
  );
}

const destructive = buttonVariants({ variant: "destructive" });

export function DangerZoneCard() {
  const store = useQuenli<AppSchema>();
  return (
    <Card data-slot="danger-zone-card" className="border-destructive/50">
      <SectionHeader title="Danger Zone" icon={<Trash2 />} titleClassName="text-destructive" description="Actions that will remove access to your current data" />
      <CardContent>
        <ConfirmDialog
          title="Start with a new account?"
          description="This will generate a new sync code and create a fresh account. You will lose access to your current recipes, meal plans, and grocery lists on this device. If you have your current sync code saved, you can restore access later."
          action="Start Fresh"
          actionClassName={destructive}
          onConfirm={() => void store.resetAppOwner()}
          trigger={
            <Button variant="destructive" className="w-full">
              <Trash2 />
              Start Fresh
            </Button>
          }
        />
      </CardContent>
    </Card>
  );
}
