// Pairing: this device's phrase as a QR code, a sync link and text, and the
// two ways to take another device's phrase in (camera and typing).
import { useEffect, useState, type ReactNode } from "react";
import { QRCodeSVG } from "qrcode.react";
import { Camera, Check, ChevronDown, ChevronUp, Copy, Eye, EyeOff, Loader2, QrCode } from "lucide-react";
import { useQuenli } from "../../store/client/index.ts";
import type { AppSchema } from "../../model/schema.ts";
import { createRestoreFromMnemonic, invalidMnemonicMessage, isRecoveryPhrase } from "../../model/store-setup.ts";
import { Button } from "../foundation/button.tsx";
import { Card, CardContent } from "../foundation/card.tsx";
import { SectionHeader } from "./section-header.tsx";
import { Collapsible, CollapsibleContent, CollapsibleTrigger } from "../foundation/collapsible.tsx";
import { Input } from "../foundation/input.tsx";
import { Label } from "../foundation/label.tsx";
import { parseSyncCode, syncLinkFor } from "../foundation/sync-link.ts";
import { toast } from "../foundation/toast.tsx";
import { ConfirmDialog } from "../foundation/confirm-dialog.tsx";
import { QrScanDialog } from "./qr-scan-dialog.tsx";
import type { StartScanner } from "./scan-session.ts";
import { useCopy } from "./use-copy.ts";

export const INVALID_QR_MESSAGE = "Invalid QR code. Please scan a valid Sorbel sync code.";
const CONFIRM_DESCRIPTION = "This will replace your current data with data from the synced device. This action cannot be undone.";

/** The QR code of a sync link: level M, 200 px, no margin of its own, black on white. */
export function SyncQrCode({ link }: { readonly link: string }) {
  return (
    <div data-slot="sync-qr-code" className="mx-auto w-fit rounded-xl bg-white p-4 shadow-sm">
      <QRCodeSVG value={link} size={200} level="M" marginSize={0} fgColor="#000000" bgColor="#ffffff" />
    </div>
  );
}

/** The phrase of this device's owner, once its promise settles; "" until then and when it has none. */
function useOwnerPhrase(): string {
  const store = useQuenli<AppSchema>();
  const [phrase, setPhrase] = useState("");
  useEffect(() => {
    let active = true;
    void store.appOwner.then((owner) => active && setPhrase(owner.mnemonic ?? ""));
    return () => {
      active = false;
    };
  }, [store]);
  return phrase;
}

/**
 * The phrase word by word, numbered and wrapped, so that all of it shows on a
 * phone and can be written down in order.
 */
export function PhraseWords({ phrase }: { readonly phrase: string }) {
  const words = phrase === "" ? [] : phrase.split(" ");
  return (
    <ol
      aria-label="Mnemonic"
      data-slot="phrase-words"
      className="grid min-w-0 flex-1 grid-cols-2 gap-x-3 gap-y-1 rounded-md border bg-muted/40 p-3 font-mono text-sm min-[420px]:grid-cols-3 sm:grid-cols-4"
    >
      {words.map((word, index) => (
        <li key={index} className="flex min-w-0 gap-1.5">
          <span aria-hidden className="w-5 shrink-0 text-right text-muted-foreground tabular-nums">
            {index + 1}
          </span>
          <span data-slot="phrase-word" className="break-all">
            {word}
          </span>
        </li>
      ))}
    </ol>
  );
}

function CopyButton({ text, label }: { readonly text: string; readonly label: string }) {
  const { copied, copy } = useCopy();
  return (
    <Button variant="outline" size="icon" aria-label={label} onClick={() => void copy(text)}>
      {copied ? <Check /> : <Copy />}
    </Button>
  );
}

function Section({ title, open, onOpenChange, icons, children }: {
  readonly title: string;
  readonly open: boolean;
  readonly onOpenChange: (open: boolean) => void;
  readonly icons: readonly [closed: ReactNode, opened: ReactNode];
  readonly children: ReactNode;
}) {
  return (
    <Collapsible open={open} onOpenChange={onOpenChange}>
      <CollapsibleTrigger asChild>
        <Button variant="ghost" className="w-full">
          {open ? icons[1] : icons[0]}
          {title}
        </Button>
      </CollapsibleTrigger>
      <CollapsibleContent className="flex flex-col gap-3 pt-3">{children}</CollapsibleContent>
    </Collapsible>
  );
}

function ConfirmSyncDialog({ open, onCancel, onConfirm }: { readonly open: boolean; readonly onCancel: () => void; readonly onConfirm: () => void }) {
  return <ConfirmDialog title="Confirm Sync" description={CONFIRM_DESCRIPTION} action="Sync Now" open={open} onCancel={onCancel} onConfirm={onConfirm} />;
}

const chevrons = [<ChevronDown key="closed" />, <ChevronUp key="open" />] as const;

export type SyncDevicesCardProps = {
  /** The camera for the scanner; the page's own by default. */
  readonly startScanner?: StartScanner;
};

export function SyncDevicesCard({ startScanner }: SyncDevicesCardProps) {
  const store = useQuenli<AppSchema>();
  const [restore] = useState(() => createRestoreFromMnemonic(store, (text) => toast.error(text)));
  const phrase = useOwnerPhrase();
  const link = syncLinkFor(phrase);
  const [shown, setShown] = useState({ code: false, phrase: false, typing: false });
  const [typed, setTyped] = useState("");
  const [confirmTyped, setConfirmTyped] = useState(false);
  const [scanning, setScanning] = useState(false);
  const [pending, setPending] = useState<string | null>(null);
  const [restoring, setRestoring] = useState(false);

  // Only a phrase the restore would take is offered for confirmation: asking
  // "cannot be undone" first and refusing after would be a false alarm.
  const scanned = (text: string) => {
    const code = parseSyncCode(text);
    if (code === null || code === "" || !isRecoveryPhrase(code)) toast.error(INVALID_QR_MESSAGE);
    else setPending(code);
  };
  const submitTyped = () => {
    if (isRecoveryPhrase(typed.trim())) setConfirmTyped(true);
    else toast.error(invalidMnemonicMessage);
  };
  const syncScanned = async () => {
    if (pending === null) return;
    setRestoring(true);
    try {
      await restore(pending);
    } finally {
      setRestoring(false);
      setPending(null);
    }
  };
  const section = (key: keyof typeof shown) => ({ open: shown[key], onOpenChange: (open: boolean) => setShown((s) => ({ ...s, [key]: open })) });

  return (
    <Card data-slot="sync-devices-card">
      <SectionHeader title="Sync Devices" icon={<QrCode />} description="Scan this QR code on another device to sync your recipes, or scan a code from another device to sync here." />
      <CardContent className="flex flex-col gap-6">
        <Button variant="outline" className="w-full" onClick={() => setScanning(true)}>
          <Camera />
          Scan QR Code from Another Device
        </Button>

        <Section title="Show My Sync Code" icons={[<Eye key="closed" />, <EyeOff key="open" />]} {...section("code")}>
          {link !== "" && <SyncQrCode link={link} />}
          <Label htmlFor="sync-link">Sync Link</Label>
          <div className="flex gap-2">
            <Input id="sync-link" readOnly value={link} className="font-mono text-xs" onClick={(event) => event.currentTarget.select()} />
            <CopyButton text={link} label="Copy sync link" />
          </div>
          <p className="text-sm text-muted-foreground">Share this link or QR code to sync another device.</p>
        </Section>

        <Section title="Show Mnemonic" icons={chevrons} {...section("phrase")}>
          <div className="flex items-start gap-2">
            <PhraseWords phrase={phrase} />
            <CopyButton text={phrase} label="Copy mnemonic" />
          </div>
          <p className="text-sm text-muted-foreground">Keep this phrase secret. Anyone with it can access your data.</p>
        </Section>

        <Section title="Enter Mnemonic Manually" icons={chevrons} {...section("typing")}>
          <Input
            aria-label="Mnemonic phrase"
            placeholder="Enter mnemonic phrase..."
            autoComplete="off"
            spellCheck={false}
            value={typed}
            onChange={(event) => setTyped(event.target.value)}
            className="font-mono text-sm"
          />
          <Button className="w-full" disabled={typed.trim() === ""} onClick={submitTyped}>
            Sync with this Mnemonic
          </Button>
        </Section>
      </CardContent>

      <ConfirmSyncDialog
        open={confirmTyped}
        onCancel={() => setConfirmTyped(false)}
        onConfirm={() => {
          setConfirmTyped(false);
          void restore(typed.trim());
        }}
      />
      <ConfirmSyncDialog open={pending !== null && !restoring} onCancel={() => setPending(null)} onConfirm={() => void syncScanned()} />
      <QrScanDialog open={scanning} onOpenChange={setScanning} onScan={scanned} {...(startScanner === undefined ? {} : { startScanner })} />
      {restoring && (
        <div
          role="status"
          className="fixed inset-0 z-[100] flex flex-col items-center justify-center gap-3 bg-background/80 backdrop-blur-sm"
        >
          <Loader2 className="size-12 animate-spin text-primary" />
          <p className="text-lg font-medium">Syncing your data...</p>
          <p className="text-sm text-muted-foreground">Please don't close the app</p>
        </div>
      )}
    </Card>
  );
}
