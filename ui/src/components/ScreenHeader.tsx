// A screen's heading: its icon, title and subtitle, and actions at the end.
import type { LucideIcon } from 'lucide-react';
import type { ReactNode } from 'react';

export function ScreenHeader({
  icon: Icon,
  title,
  subtitle,
  children,
}: {
  icon: LucideIcon;
  title: ReactNode;
  subtitle: ReactNode;
  children?: ReactNode;
}) {
  return (
    <header className="flex items-center justify-between gap-4">
      <div className="flex items-center gap-3">
        <Icon className="size-7 text-ov-orange" aria-hidden />
        <div>
          <h1 className="text-2xl font-bold">{title}</h1>
          <p className="text-sm text-muted-foreground">{subtitle}</p>
        </div>
      </div>
      {children}
    </header>
  );
}

// The "Getting Started" badge of a screen's welcome card.
export function WelcomeBadge({ children, icon }: { children: ReactNode; icon: ReactNode }) {
  return (
    <span className="flex w-fit items-center gap-1.5 rounded-full bg-ov-orange/15 px-3 py-1 text-xs font-semibold text-ov-orange">
      {icon}
      {children}
    </span>
  );
}
