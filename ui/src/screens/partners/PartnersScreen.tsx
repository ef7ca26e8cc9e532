import { ComingLater } from '../ComingLater';

export default function PartnersScreen() {
  return <ComingLater titleKey="nav.partners" />;
}
