import { ComingLater } from '../ComingLater';

export default function HomeScreen() {
  return <ComingLater titleKey="nav.home" />;
}
