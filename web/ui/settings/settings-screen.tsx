// Stand-in for the settings screen; it has no boundary of its own, so a failure reaches the root.
import { StandInScreen } from "../foundation/stand-in-screen.tsx";

export function SettingsScreen() {
  return <StandInScreen name="Settings" table="categories" />;
}
