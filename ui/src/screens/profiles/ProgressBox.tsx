// A box with a status line, its percentage and a bar: loader, preset, mod
// and runtime installs as they report progress.
import type { ReactNode } from 'react';

export function ProgressBox({ label, percent, detail, testId }: { label: ReactNode; percent: number; detail?: ReactNode; testId?: string }) {
  const shown = Math.round(percent);
  return (
    <div className="flex flex-col gap-1 rounded-lg border border-ov-orange/30 bg-ov-orange/10 p-3 text-xs" data-testid={testId}>
      <span className="flex justify-between gap-2">
        <span className="truncate">{label}</span>
        <span>{shown}%</span>
      </span>
      <span className="h-1.5 overflow-hidden rounded-full bg-white/10">
        <span className="block h-full bg-ov-orange" style={{ width: `${Math.max(0, Math.min(100, shown))}%` }} />
      </span>
      {detail && <span className="text-muted-foreground">{detail}</span>}
    </div>
  );
}
