// The ways forward the error panel offers for a failed launch, the same on
// Home and on the Partners screen: the active account in place of a removed
// one, the profile editor, the accounts screen, the launcher's own Java in
// Settings.

import { useEffect, useState } from 'react';
import type { NavigateFunction } from 'react-router';
import { errorText, type ErrorAction } from '../../errors/classifyError';
import type { JavaInstallation } from '../../lib/types';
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

// The Java a too-old refusal asks for, or null for any other failure.
function javaNeededBy(failure: unknown): number | null {
  if (failure === null || failure === undefined) return null;
  const match = /needs Java (\d+) or newer, but this profile launches with Java/i.exec(errorText(failure));
  return match ? Number(match[1]) : null;
}

// The ways forward that work for the failure shown: after a refusal of a
// Java too old for the game, the profile editor is one only when a Java new
// enough is installed to choose there.
export function useWaysThatWork(
  deps: Pick<HomeDeps, 'invoke'>,
  failure: unknown,
  actions: Record<ErrorAction, () => void>,
): Partial<Record<ErrorAction, () => void>> {
  const neededJava = javaNeededBy(failure);
  const [newerJavaInstalled, setNewerJavaInstalled] = useState<{ needed: number; found: boolean } | null>(null);
  useEffect(() => {
    if (neededJava === null) return;
    let alive = true;
    deps
      .invoke<JavaInstallation[]>('detect_java_installations')
      .then((found) => (found ?? []).some((java) => java.majorVersion >= neededJava))
      .catch(() => false)
      .then((found) => {
        if (alive) setNewerJavaInstalled({ needed: neededJava, found });
      });
    return () => {
      alive = false;
    };
  }, [deps, neededJava]);
  const editorHasNewerJava = neededJava !== null && newerJavaInstalled?.needed === neededJava && newerJavaInstalled.found;
  if (neededJava === null || editorHasNewerJava) return actions;
  const { editProfile: _editProfile, ...withoutEditor } = actions;
  return withoutEditor;
}
