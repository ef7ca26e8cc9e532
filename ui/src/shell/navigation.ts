import { House, Handshake, Settings, UserRound, Layers, type LucideIcon } from 'lucide-react';

export interface NavItem {
  to: string;
  icon: LucideIcon;
  labelKey: string;
}

export const NAV_ITEMS: readonly NavItem[] = [
  { to: '/', icon: House, labelKey: 'nav.home' },
  { to: '/profiles', icon: Layers, labelKey: 'nav.profiles' },
  { to: '/accounts', icon: UserRound, labelKey: 'nav.accounts' },
  { to: '/partners', icon: Handshake, labelKey: 'nav.partners' },
  { to: '/settings', icon: Settings, labelKey: 'nav.settings' },
];

// The first item whose path equals the current one, or, other than Home,
// whose path begins it.
export function activeNavIndex(pathname: string, items: readonly NavItem[] = NAV_ITEMS): number {
  return items.findIndex((item) => item.to === pathname || (item.to !== '/' && pathname.startsWith(item.to)));
}

export const UNDERLINE_WIDTH = 60;

// The underline's transform below the item: its left edge relative to the
// bar plus 8 px, its width less 16 px.
export function underlineTransform(itemLeft: number, itemWidth: number, barLeft: number): string {
  const left = itemLeft - barLeft + 8;
  const width = itemWidth - 16;
  return `translateX(${left + width / 2 - UNDERLINE_WIDTH / 2}px) scaleX(${width / UNDERLINE_WIDTH})`;
}

// Our community server; opened in the system browser.
export const DISCORD_INVITE_URL = 'https://discord.gg/orvalis';
