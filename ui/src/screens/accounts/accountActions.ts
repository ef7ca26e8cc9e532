// The Accounts screen's add steps, apart from the view: each resolves when
// the account is stored and says whether the user, having no profile yet,
// goes on to create one. Failures pass through unchanged for the screen to
// show.

import type { Account } from '../../lib/types';
import { NO_MICROSOFT_PROVIDER_MESSAGE } from './accountRules';
import type { AccountsDeps } from './accountsDeps';

export interface AddOutcome {
  // No profile before the add and none after it: on to the Profiles screen.
  toProfiles: boolean;
}

export interface SignInRequest {
  url: string;
  state: string;
  code_verifier: string;
}

async function storeWith(deps: AccountsDeps, store: () => Promise<unknown>): Promise<AddOutcome> {
  const before = await deps.countProfiles();
  await store();
  deps.notifyAccountChanged();
  const after = await deps.countProfiles();
  return { toProfiles: before === 0 && after === 0 };
}

export function addOfflineAccount(deps: AccountsDeps, name: string): Promise<AddOutcome> {
  return storeWith(deps, () => deps.accounts().addAccount('OFFLINE', name));
}

// Opens the launcher's sign-in window; resolves to the authorization code
// (empty when none came back) with the verifier it must be redeemed with.
export async function signInThroughWindow(
  deps: AccountsDeps,
  onVerifier: (verifier: string) => void,
): Promise<{ code: string; verifier: string }> {
  const request = await deps.invoke<SignInRequest>('generate_oauth_url');
  onVerifier(request.code_verifier);
  const code = await deps.invoke<string>('open_oauth_webview', { oauthUrl: request.url, expectedState: request.state });
  return { code: code ?? '', verifier: request.code_verifier };
}

// Redeems an authorization code through the Microsoft provider's chain and
// stores the account.
export async function addMicrosoftAccount(
  deps: AccountsDeps,
  code: string,
  verifier: string | undefined,
): Promise<AddOutcome> {
  const manager = deps.accounts();
  const provider = manager.getProviderByType('MICROSOFT');
  if (!provider) throw new Error(NO_MICROSOFT_PROVIDER_MESSAGE);
  return storeWith(deps, async () => {
    const account: Account = await provider.login(code, ...(verifier ? [verifier] : []));
    await manager.addExistingAccount(account);
  });
}
