// The ways forward the error panel offers for a failed launch, the same on
// Home and on the Partners screen: the active account in place of a removed
// one, the profile editor, the accounts screen, the launcher's own Java in
// Settings.

import type { NavigateFunction } from 'react-router';
import type { ErrorAction } from '../../errors/classifyError';
import type { HomeDeps } from './homeDeps';
import { failureText, type LaunchError } from './launchFlow';

export function launchErrorActions(
  deps: HomeDeps,
  navigate: NavigateFunction,
  setError: (error: LaunchError | null) => void,
  // Runs the launch again the way it was started (Play, or the same join).
  relaunch: () => void,
): Record<ErrorAction, () => void> {
  return {
    async useActiveAccount() {
      const profile = deps.useProfileStore.getState().selectedProfile;
      if (!profile) return;
      setError(null);
      try {
        await deps.useProfileStore.getState().updateProfile(profile.id, { ...profile, accountId: '' });
      } catch (failure) {
        setError(failureText(failure));
        return;
      }
      relaunch();
    },
    editProfile() {
      const profile = deps.useProfileStore.getState().selectedProfile;
      setError(null);
      navigate('/profiles', { state: profile ? { editProfileId: profile.id } : null });
    },
    openAccounts() {
      setError(null);
      navigate('/accounts');
    },
    openJavaDownload() {
      setError(null);
      navigate('/settings', { state: { focus: 'javaDownload' } });
    },
  };
}
