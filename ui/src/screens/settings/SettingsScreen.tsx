import { ComingLater } from '../ComingLater';

export default function SettingsScreen() {
  return <ComingLater titleKey="nav.settings" />;
}
