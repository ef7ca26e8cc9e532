import { ComingLater } from '../ComingLater';

export default function AccountsScreen() {
  return <ComingLater titleKey="nav.accounts" />;
}
