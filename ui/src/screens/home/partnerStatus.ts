// Live status of the partner servers through the launcher's server-list
// ping. Each screen keeps its own table for the page's life: a partner that
// answered once is not asked again on later visits, and those that never
// answered are asked at once and every 30 s while the screen is shown.

import { useEffect, useState } from 'react';
import type { InvokeFn } from '../../lib/bridge';
import { partnerPort, type Partner, type ServerStatus } from './partners';

export const PARTNER_STATUS_REFRESH_MS = 30_000;

// A partner's address with its last answer, or null when its last ping
// failed (no answer within the ping's time limit, refused, unknown name):
// the screens show such a server as unreachable rather than still checking.
export type StatusTable = Map<string, ServerStatus | null>;

// One round: pings the given partners at once, stores each answer under its
// address (a failed ping stores null) and resolves when all have ended.
export async function pingPartners(invoke: InvokeFn, partners: readonly Partner[], table: StatusTable): Promise<void> {
  await Promise.all(
    partners.map(async (partner) => {
      try {
        const status = await invoke<ServerStatus>('ping_minecraft_server', {
          host: partner.serverIp,
          port: partnerPort(partner),
        });
        table.set(partner.serverIp, status && typeof status === 'object' ? status : null);
      } catch {
        table.set(partner.serverIp, null);
      }
    }),
  );
}

// The partners whose address has not answered yet, one per address.
export function partnersWithoutStatus(partners: readonly Partner[], table: StatusTable): Partner[] {
  const seen = new Set<string>();
  return partners.filter((partner) => {
    if (table.get(partner.serverIp) || seen.has(partner.serverIp)) return false;
    seen.add(partner.serverIp);
    return true;
  });
}

export function usePartnerStatus(
  partners: readonly Partner[],
  table: StatusTable,
  invoke: InvokeFn,
): ReadonlyMap<string, ServerStatus | null> {
  const [published, setPublished] = useState<ReadonlyMap<string, ServerStatus | null>>(() => new Map(table));
  const key = partners.map((partner) => partner.serverIp).join(',');

  useEffect(() => {
    if (partners.length === 0) return;
    const missing = partnersWithoutStatus(partners, table);
    if (missing.length === 0) {
      setPublished(new Map(table));
      return;
    }
    let active = true;
    const round = () =>
      void pingPartners(invoke, missing, table).then(() => {
        if (active) setPublished(new Map(table));
      });
    round();
    const timer = setInterval(round, PARTNER_STATUS_REFRESH_MS);
    return () => {
      active = false;
      clearInterval(timer);
    };
    // The list is compared by its addresses.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key, table, invoke]);

  return published;
}
