// The sync status on screen: a section of the settings screen, and the quiet
// notice every other screen shows while something keeps this device from syncing.
import { useEffect, useState } from "react";
import { Link, useLocation } from "react-router";
import { AlertTriangle, CheckCircle2, Clock, CloudOff, KeyRound, RefreshCw } from "lucide-react";
import { useSyncStatus } from "../../store/client/index.ts";
import { Card, CardContent } from "../foundation/card.tsx";
import { cn } from "../foundation/cn.ts";
import { SectionHeader } from "./section-header.tsx";
import { lastSyncedText, syncProblems, type SyncProblemKind } from "./sync-status-text.ts";

/** The current time, read again every `everyMs`, so that "5 minutes ago" stays true. */
function useNow(everyMs: number): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), everyMs);
    return () => clearInterval(timer);
  }, [everyMs]);
  return now;
}

const problemIcons: Record<SyncProblemKind, typeof Clock> = {
  clock: Clock,
  token: KeyRound,
  unreachable: CloudOff,
  refused: AlertTriangle,
};

export function SyncStatusCard() {
  const status = useSyncStatus();
  const now = useNow(30_000);
  const problems = status === null ? [] : syncProblems(status);
  return (
    <Card data-slot="sync-status-card">
      <SectionHeader title="Sync Status" titleClassName="text-base" description="Whether this device is up to date with your other devices" />
      <CardContent className="flex flex-col gap-3 text-sm">
        {status === null ? (
          <p className="flex items-center gap-2 text-muted-foreground">
            <RefreshCw aria-hidden className="size-4 shrink-0" />
            Connecting to the relay...
          </p>
        ) : (
          <p data-slot="last-synced" className="flex items-center gap-2">
            {problems.length === 0 && status.lastSyncedAt !== null ? (
              <CheckCircle2 aria-hidden className="size-4 shrink-0 text-primary" />
            ) : (
              <RefreshCw aria-hidden className="size-4 shrink-0 text-muted-foreground" />
            )}
            {lastSyncedText(status.lastSyncedAt, now)}
          </p>
        )}
        {problems.map((problem) => {
          const Icon = problemIcons[problem.kind];
          return (
            <div key={problem.kind} data-problem={problem.kind} className="flex gap-2 rounded-md border border-destructive/40 bg-destructive/5 p-3">
              <Icon aria-hidden className="mt-0.5 size-4 shrink-0 text-destructive" />
              <div className="flex flex-col gap-1">
                <p className="font-medium">{problem.text}</p>
                <p className="text-muted-foreground">{problem.action}</p>
              </div>
            </div>
          );
        })}
      </CardContent>
    </Card>
  );
}

/** The most pressing sync problem, quietly, on every screen but Settings (which shows them all). */
export function SyncNotice() {
  const status = useSyncStatus();
  const { pathname } = useLocation();
  const problem = status === null ? undefined : syncProblems(status)[0];
  if (problem === undefined || pathname.startsWith("/settings")) return null;
  const Icon = problemIcons[problem.kind];
  return (
    <div
      data-slot="sync-notice"
      data-problem={problem.kind}
      role="status"
      className={cn(
        "fixed z-40 mx-auto max-w-md",
        // Above the bottom bar on narrow windows, clear of the floating add button
        // at the right; centred beside the sidebar on wide ones.
        "bottom-[calc(4.75rem+env(safe-area-inset-bottom,0px))] left-3 right-[5.25rem] md:bottom-4 md:left-[calc(16rem+1rem)] md:right-4",
      )}
    >
      <div className="flex items-start gap-2 rounded-lg border bg-card/95 px-3 py-2 text-sm text-card-foreground shadow-sm backdrop-blur">
        <Icon aria-hidden className="mt-0.5 size-4 shrink-0 text-muted-foreground" />
        <p className="min-w-0 flex-1">{problem.text}</p>
        <Link to="/settings" className="shrink-0 font-medium text-primary underline-offset-4 hover:underline">
          Details
        </Link>
      </div>
    </div>
  );
}
