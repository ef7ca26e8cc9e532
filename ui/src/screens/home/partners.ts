// The maker's partner servers as the web service lists them, and the forms
// the Home panel, the Partners grid and the launch need of them.

import type { PartnerServerInfo, ServerTarget } from '../../lib/types';

export const DEFAULT_GAME_PORT = 25565;
export const HOME_PARTNER_ROWS = 5;
export const PARTNER_GRID_SIZE = 30;
export const PARTNER_COPY_ID_BASE = 1000;

export interface Partner {
  id: number | string;
  name: string;
  serverIp: string;
  serverPort?: number | null;
  logoUrl?: string | null;
  description?: string | null;
}

export interface ServerStatus {
  online: number;
  max: number;
  version?: string | null;
  motd: string;
  favicon?: string | null;
}

// A server the user joins from a partner entry.
export interface JoinTarget extends ServerTarget {
  id: string;
  name: string;
}

// The port to ping and join: a partner without one (or with 0) runs on the
// game's default port.
export function partnerPort(partner: Partner): number {
  const port = partner.serverPort;
  return typeof port === 'number' && Number.isInteger(port) && port > 0 && port <= 65535 ? port : DEFAULT_GAME_PORT;
}

export function joinTarget(partner: Partner): JoinTarget {
  return { id: String(partner.id), name: partner.name, address: partner.serverIp, port: partnerPort(partner) };
}

// Every partner, in the service's order, for the game's server list. The
// launcher requires a port for each, so a partner without one is listed on
// the default port rather than failing the launch.
export function partnerLaunchList(partners: readonly Partner[]): PartnerServerInfo[] {
  return partners.map((partner) => ({ name: partner.name, ip: partner.serverIp, port: partnerPort(partner) }));
}

// The Home panel's rows: the partners, filled up with copies of the first
// one, of which the first five are shown. A copy's id is the first
// partner's id plus its row index (appended when the id is text).
export function homePartnerRows(partners: readonly Partner[]): Partner[] {
  if (partners.length === 0) return [];
  const rows = partners.slice(0, HOME_PARTNER_ROWS);
  const first = partners[0];
  for (let index = rows.length; index < HOME_PARTNER_ROWS; index++) {
    const id = typeof first.id === 'number' ? first.id + index : `${first.id}${index}`;
    rows.push({ ...first, id });
  }
  return rows;
}

// The Partners grid: the partners repeated in order up to 30 entries, each
// copy carrying the id 1000 + its position.
export function partnerGridEntries(partners: readonly Partner[]): Partner[] {
  if (partners.length === 0) return [];
  const entries = [...partners];
  for (let index = partners.length; index < PARTNER_GRID_SIZE; index++) {
    entries.push({ ...partners[index % partners.length], id: PARTNER_COPY_ID_BASE + index });
  }
  return entries;
}

// The icon to show: the status favicon, then the partner's logo, skipping
// images that failed to load on this visit; none leaves the generic icon.
export function partnerIcon(partner: Partner, status: ServerStatus | undefined, failed: ReadonlySet<string>): string | null {
  for (const candidate of [status?.favicon, partner.logoUrl]) {
    if (typeof candidate === 'string' && candidate !== '' && !failed.has(candidate)) return candidate;
  }
  return null;
}

// Server texts are shown as plain text; the game's section-sign formatting
// codes mean nothing outside it.
export function plainServerText(text: string): string {
  return text.replace(/\u00a7[0-9a-fk-orx]/gi, '');
}
