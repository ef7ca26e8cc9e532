// Shown when the first-run redirect could not navigate by itself.

export type OnboardingKind = 'none' | 'account' | 'profile';

export function OnboardingOverlay({ kind, onGo }: { kind: Exclude<OnboardingKind, 'none'>; onGo(): void }) {
  return (
    <div className="fixed inset-0 z-40 flex items-center justify-center bg-black/70" data-testid="onboarding-overlay">
      <div className="flex max-w-md flex-col items-center gap-4 rounded-2xl border border-white/10 bg-ov-dark-900 p-8 text-center">
        {kind === 'account' ? (
          <>
            <h2 className="text-2xl font-bold">Welcome to Orvalis</h2>
            <p className="text-sm text-muted-foreground">
              To get started, add an account. You can play <span className="text-ov-orange">offline</span> or sign in
              with <span className="text-info">Microsoft</span>.
            </p>
            <button type="button" onClick={onGo} className="rounded-lg bg-ov-orange px-5 py-2 font-semibold text-black">
              Add Account
            </button>
          </>
        ) : (
          <>
            <h2 className="text-2xl font-bold">Create Your First Profile</h2>
            <p className="text-sm text-muted-foreground">
              You need a profile to launch Minecraft. Click below to create your first profile.
            </p>
            <button type="button" onClick={onGo} className="rounded-lg bg-ov-orange px-5 py-2 font-semibold text-black">
              Create Profile
            </button>
          </>
        )}
      </div>
    </div>
  );
}
