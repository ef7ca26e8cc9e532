import { ComingLater } from '../ComingLater';

export default function ProfilesScreen() {
  return <ComingLater titleKey="nav.profiles" />;
}
